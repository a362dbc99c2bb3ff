#include "state/run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zoruzi {
namespace {

// Every entry gives back the very views it was made of, whichever way it
// holds them: the writer tells a line it may write as read by where its text
// lies in its bytes, and a deleted line is told by where its text lies.
TEST(IniLineEntryTest, GivesBackTheViewsItWasMadeOf) {
  const std::string spaces_then_x = std::string(0xFFFD, ' ') + "x\r\n";
  const std::string more_spaces_then_x = std::string(0xFFFE, ' ') + "x\r\n";
  const std::string longest = std::string(0xFFFD, 'a') + "\n";
  const std::string too_long = std::string(0xFFFE, 'a') + "\n";
  const std::string with_nul = std::string("a\0b = 1\r\n", 9);
  const std::string nul_dropped = "ab = 1";
  const std::string blank = "   \r\n";
  const std::string plain = "  key=1  \r\n";
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view bytes;
  };
  const std::vector<Case> cases = {
      {"a slice amid blanks", std::string_view(plain).substr(2, 5), plain},
      {"the whole bytes", plain, plain},
      {"an empty slice", std::string_view(blank).substr(3, 0), blank},
      {"an empty text viewing nothing", std::string_view(), blank},
      {"a text kept apart (a NUL dropped)", nul_dropped, with_nul},
      {"the text at the farthest place held", std::string_view(spaces_then_x).substr(0xFFFD, 1),
       spaces_then_x},
      {"the text one place farther", std::string_view(more_spaces_then_x).substr(0xFFFE, 1),
       more_spaces_then_x},
      {"the longest text held", std::string_view(longest).substr(0, 0xFFFD), longest},
      {"a text one byte longer", std::string_view(too_long).substr(0, 0xFFFE), too_long},
  };
  TextStore store;
  for (const Case& c : cases) {
    const IniLineEntry made(c.text, c.bytes, store);
    const IniLineEntry entry = made;  // a copy holds the same
    EXPECT_EQ(entry.Text(), c.text) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(entry.Text().data(), c.text.data()) << c.name;
    }
    EXPECT_EQ(entry.Bytes(), c.bytes) << c.name;
    EXPECT_EQ(entry.Bytes().data(), c.bytes.data()) << c.name;
    EXPECT_TRUE(entry.WasRead()) << c.name;
    EXPECT_EQ(entry.empty(), c.text.empty()) << c.name;
    EXPECT_TRUE(entry == c.text) << c.name;
  }
}

// A text put in has no bytes, whatever the entry held before, and keeps its
// own view: the deleted lines' mark, one byte longer than any line, too.
TEST(IniLineEntryTest, TextPutInHasNoBytes) {
  RunState s;
  const std::string line = "key=1\r\n";
  IniLineEntry entry(std::string_view(line).substr(0, 5), line, s.IniTexts);
  ASSERT_TRUE(entry.WasRead());
  EXPECT_FALSE(IsDeletedLine(s, entry));
  entry = s.DeletedMark;
  EXPECT_FALSE(entry.WasRead());
  EXPECT_TRUE(entry.Bytes().empty());
  EXPECT_EQ(entry.Text().size(), kMaxTextLength + 1);
  EXPECT_TRUE(IsDeletedLine(s, entry));
  // The same text elsewhere is no deleted line.
  const std::string copy(s.DeletedMark);
  EXPECT_FALSE(IsDeletedLine(s, IniLineEntry(copy)));
  EXPECT_TRUE(IniLineEntry().empty());
  EXPECT_FALSE(IniLineEntry().WasRead());
  EXPECT_EQ(IniLineEntry(s.EofSentinel).Text().data(), s.EofSentinel.data());
}

}  // namespace
}  // namespace zoruzi
