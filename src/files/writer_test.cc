/*
 * Checks the exact bytes WriteIniLines makes of a line table. Some tests build the table through
 * WithIniLines, mark entries deleted or set the encoding, and compare WrittenText with the bytes
 * expected. The round-trip tests load file bytes with LoadTexts instead, write them, load the
 * result into a fresh RunState and expect the second writing to change nothing.
 */
#include "files/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "files/encoding.h"
#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

using testing::CrLf;
using testing::WrittenText;

// Fills the slots from 1 on and counts the sentinel in IniCount, because the writer stops at
// IniCount - 1: two lines take slots 1 and 2, the sentinel slot 3, and the count is 3. With no
// lines the count is 1 and the writer's loop never runs.
RunState WithIniLines(const std::vector<std::string>& lines) {
  RunState s;
  CreateTables(s);
  s.IniCount = 0;
  for (const std::string& line : lines) PutLine(s.IniLines, ++s.IniCount, s.IniTexts.Store(line));
  PutLine(s.IniLines, ++s.IniCount, s.EofSentinel);
  return s;
}

TEST(WriteIniLinesTest, WritesEveryEntryButDeletedOnes) {
  RunState s = WithIniLines(
      {"[A]", "x", "", " ", "**********", "*********", "********** text", "EOF-like", "a\nb"});
  IniLine(s, 2) = s.DeletedMark;
  EXPECT_EQ(WrittenText(s), CrLf({"[A]", "", " ", "**********", "*********", "********** text",
                                  "EOF-like", "a\nb"}));
}

TEST(WriteIniLinesTest, NothingLeftWritesNothing) {
  EXPECT_EQ(WrittenText(WithIniLines({})), "");
  RunState s = WithIniLines({"a", "b"});
  IniLine(s, 1) = s.DeletedMark;
  IniLine(s, 2) = s.DeletedMark;
  EXPECT_EQ(WrittenText(s), "");
}

TEST(WriteIniLinesTest, RoundTripIsAFixedPoint) {
  using namespace std::string_literals;
  // The s suffix keeps the text past its NUL byte. The LF after the first CR goes with that line
  // end, while the LF before the second CR stays in its line; the outer blanks and the NUL are
  // dropped.
  const std::string read = "  [Boot]  \r\nshell=command.com\n\r\x00x\rlast"s;
  RunState first;
  testing::LoadTexts(first, read, "");
  const std::string once = WrittenText(first);
  EXPECT_EQ(once, CrLf({"[Boot]", "shell=command.com\n", "x", "last"}));
  RunState second;
  testing::LoadTexts(second, once, "");
  EXPECT_EQ(WrittenText(second), once);
}

TEST(WriteIniLinesTest, WritesInTheFilesEncodingMarkFirst) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    TextEncoding encoding;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", TextEncoding::kBytes, "[A]\r\n\xC3\xA9\r\n"},
      {"utf-8 with its mark", TextEncoding::kUtf8Mark, "\xEF\xBB\xBF[A]\r\n\xC3\xA9\r\n"},
      {"utf-16 le", TextEncoding::kUtf16Le, "\xFF\xFE[\0A\0]\0\r\0\n\0\xE9\0\r\0\n\0"s},
      {"utf-16 be", TextEncoding::kUtf16Be, "\xFE\xFF\0[\0A\0]\0\r\0\n\0\xE9\0\r\0\n"s},
  };
  for (const Case& c : cases) {
    RunState s = WithIniLines({"[A]", "gone", "\xC3\xA9"});
    IniLine(s, 2) = s.DeletedMark;
    s.IniEncoding = c.encoding;
    EXPECT_EQ(WrittenText(s), c.written) << c.name;
    // With every line gone the mark stays, so the file keeps its encoding.
    RunState empty = WithIniLines({});
    empty.IniEncoding = c.encoding;
    EXPECT_EQ(WrittenText(empty), MarkOf(c.encoding)) << c.name;
  }
}

// A pattern line or an environment value may bring bytes that are not UTF-8;
// a UTF-16 file cannot hold them.
TEST(WriteIniLinesTest, NoUtf16FormIsError5) {
  for (const TextEncoding encoding : {TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
    RunState s = WithIniLines({"[A]", "caf\xE9"});
    s.IniEncoding = encoding;
    try {
      WrittenText(s);
      ADD_FAILURE() << "written";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number, 5);
    }
  }
  // Only UTF-16 output is converted, so here the lone E9 byte passes through unchanged.
  RunState plain = WithIniLines({"caf\xE9"});
  plain.IniEncoding = TextEncoding::kUtf8Mark;
  // The literal is split because c, a and f are hex digits and would be taken into the \xBF
  // escape.
  EXPECT_EQ(WrittenText(plain),
            "\xEF\xBB\xBF"
            "caf\xE9\r\n");
}

TEST(WriteIniLinesTest, RoundTripKeepsTheEncoding) {
  using namespace std::string_literals;
  // The little-endian text ends in the surrogate pair D83D DE00 (U+1F600) with no line end; the
  // big-endian one has an empty second line.
  const std::vector<std::string> files = {
      "\xEF\xBB\xBF  [Boot]  \r\nx\n\r\0y\rlast"s,
      "\xFF\xFE \0[\0B\0]\0\r\0\0\0x\0\n\0\r\0\x3D\xD8\x00\xDE"s,
      "\xFE\xFF\0 \0[\0B\0]\0\r\0\n\0\r\0\n"s,
  };
  for (const std::string& file : files) {
    RunState first;
    testing::LoadTexts(first, file, "");
    const std::string once = WrittenText(first);
    EXPECT_TRUE(once.starts_with(MarkOf(first.IniEncoding))) << file;
    RunState second;
    testing::LoadTexts(second, once, "");
    EXPECT_EQ(second.IniEncoding, first.IniEncoding) << file;
    EXPECT_EQ(WrittenText(second), once) << file;
  }
}

}  // namespace
}  // namespace zoruzi
