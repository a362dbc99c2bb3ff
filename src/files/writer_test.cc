#include "files/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

using testing::CrLf;
using testing::WrittenText;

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
  const std::string read = "  [Boot]  \r\nshell=command.com\n\r\x00x\rlast"s;
  RunState first;
  testing::LoadTexts(first, read, "");
  const std::string once = WrittenText(first);
  EXPECT_EQ(once, CrLf({"[Boot]", "shell=command.com\n", "x", "last"}));
  RunState second;
  testing::LoadTexts(second, once, "");
  EXPECT_EQ(WrittenText(second), once);
}

}  // namespace
}  // namespace zoruzi
