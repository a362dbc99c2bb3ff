/*
 * Pins the exact text and layout of the console reports and of the one-line reasons for failures.
 * Each test builds its input by hand, mostly a fresh RunState with just the fields that matter
 * set, and compares the returned string, so no INI or pattern file is opened. Where line widths or
 * single lines matter, the report goes through LinesOf first, which also exposes a missing line
 * end. Console reports end their lines with CR LF, while the reasons end with a bare LF and are
 * therefore compared whole.
 */
#include "driver/reports.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zoruzi {
namespace {

// Splits at CR LF and drops the pair, so the sizes checked below are visible widths. An empty line
// is kept, but the final CR LF adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> LinesOf(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    const std::size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      // The mark changes both text and length, so a last line that lost its CR LF fails the
      // comparisons instead of passing unnoticed.
      lines.push_back(report.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(UsageScreenTest, TwentyThreeLinesOfTheirLengths) {
  const std::vector<std::string> lines = LinesOf(UsageScreen());
  const std::vector<std::size_t> lengths = {70, 48, 47, 36, 42, 35, 37, 64, 63, 38, 61, 0,
                                            37, 23, 26, 25, 0,  17, 63, 56, 70, 66, 70};
  // Must be ASSERT, not EXPECT: the loop and the fixed indexes below would run past the end of a
  // shorter vector.
  ASSERT_EQ(lines.size(), lengths.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), lengths[i]) << "usage line " << i + 1 << ": " << lines[i];
  }
  EXPECT_EQ(lines[0], std::string(70, '*'));
  EXPECT_EQ(lines[22], std::string(70, '*'));
  EXPECT_EQ(lines[3], "Syntax :  ZORUZI Inifile Patternfile");
  EXPECT_EQ(lines[10], "                C:\\NORMAL.PAT" + std::string(32, ' '));
  EXPECT_EQ(lines[18], "             Function = [AddLine]    - Add a line(s) to section");
}

TEST(LimitReportTest, IniFile) {
  RunState s;
  s.LimitError = 1;
  EXPECT_EQ(LimitReport(s),
            "***** ZORUZI Error ************************************************************\r\n"
            "* The Inifile has exceeded the 1200 line limit!                               *\r\n"
            "* Delete some un-needed lines, and try again.                                 *\r\n"
            "*                                                                             *\r\n"
            "* Execution Terminated...                                                     *\r\n");
}

TEST(LimitReportTest, PatternFile) {
  RunState s;
  // LimitError selects the report: 1 blames the INI file, 2 the pattern file. The limits shown,
  // 1200 and 100, are those of a RunState left as constructed.
  s.LimitError = 2;
  EXPECT_EQ(LimitReport(s),
            "***** ZORUZI Error ************************************************************\r\n"
            "* The Patternfile has exceeded the 100 line limit!                            *\r\n"
            "* Delete some un-needed lines, or split the Patternfile in half, and try again*\r\n"
            "*                                                                             *\r\n"
            "* Execution Terminated...                                                     *\r\n");
  // The literal above has one line whose text runs right up to the closing star; this checks that
  // it is still 79 wide like the others.
  for (const std::string& line : LinesOf(LimitReport(s))) EXPECT_EQ(line.size(), 79u) << line;
}

// A limit raised or lowered is shown as it is in force, the box still 79
// characters wide.
TEST(LimitReportTest, ShowsTheLimitInForce) {
  // One to eight digits, so the padding before the closing star has to shrink as the number grows;
  // a fixed run of blanks would fail for some of them.
  for (const int limit : {1, 99, 100, 1200, 12345, 10'000'000}) {
    for (const int which : {1, 2}) {
      RunState s;
      s.LimitError = which;
      (which == 1 ? s.IniLimit : s.PatternLimit) = limit;
      const std::string report = LimitReport(s);
      const std::string label = std::to_string(which) + ", limit " + std::to_string(limit);
      // The blank before the number and the word after it keep a partial match out: a report
      // showing 1200 cannot pass for the limit 200.
      EXPECT_NE(report.find(" exceeded the " + std::to_string(limit) + " line limit!"),
                std::string::npos)
          << label;
      for (const std::string& line : LinesOf(report)) EXPECT_EQ(line.size(), 79u) << label;
    }
  }
}

TEST(RunTimeErrorReportTest, Numbers) {
  EXPECT_EQ(RunTimeErrorReport({5, ""}), "Unrecoverable error-- 5 \r\n");
  EXPECT_EQ(RunTimeErrorReport({76, ""}), "Unrecoverable error-- 76 \r\n");
  // The sign takes the blank's place; the most negative number keeps all its digits.
  EXPECT_EQ(RunTimeErrorReport({-5, ""}), "Unrecoverable error---5 \r\n");
  // The lowest int has no positive counterpart, so code that negates it before printing the digits
  // would overflow.
  EXPECT_EQ(RunTimeErrorReport({std::numeric_limits<int>::min(), ""}), "Unrecoverable error---2147483648 \r\n");
  // A file name adds a second line; with the empty names above, the report stops after the number.
  EXPECT_EQ(RunTimeErrorReport({53, "dir/Missing.pat"}),
            "Unrecoverable error-- 53 \r\nFile not found: dir/Missing.pat\r\n");
}

TEST(FinalReportTest, SixLines) {
  RunState s;
  s.IniFileName = "C:\\NET\\PROTOCOL.INI";
  s.PatternFileName = "Z:\\PUBLIC\\PROTOCOL.PAT";
  s.RecordsRead = 42;
  const std::string stars(79, '*');
  EXPECT_EQ(FinalReport(s),
            "********************************** RIZUZOvora *********************************\r\n"
            "---- INI File to process ----> C:\\NET\\PROTOCOL.INI\r\n"
            "---- Pattern file used   ----> Z:\\PUBLIC\\PROTOCOL.PAT\r\n" +
                stars + "\r\n Records Processed =  42\r\n" + stars + "\r\n");
  const std::string title = LinesOf(FinalReport(s))[0];
  // 34 stars, 12 characters of title with its blanks and 33 stars make 79, the width of the star
  // lines below it.
  EXPECT_EQ(title, std::string(34, '*') + " RIZUZOvora " + std::string(33, '*'));
}

// Each label is 31 characters long, so a name of 49 fills 80 columns and stays beside it, while
// one of 50 would need 81 and moves to a line of its own. That makes seven lines instead of six
// and shifts the record count to index 5.
TEST(FinalReportTest, LongNamesBeginTheNextLine) {
  RunState s;
  s.IniFileName = std::string(49, 'I');
  s.PatternFileName = std::string(50, 'P');
  s.RecordsRead = 0;
  const std::vector<std::string> lines = LinesOf(FinalReport(s));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "---- INI File to process ----> " + std::string(49, 'I')) << "49 fit";
  EXPECT_EQ(lines[2], "---- Pattern file used   ----> ");
  EXPECT_EQ(lines[3], std::string(50, 'P'));
  EXPECT_EQ(lines[5], " Records Processed =  0");
}

// IniFileName is left as constructed, a single space, so its line ends in two blanks: the label's
// own and the name. An empty pattern name leaves the label's blank alone and starts no new line.
TEST(FinalReportTest, EmptyPatternNameAndOneSpaceIniName) {
  RunState s;
  s.PatternFileName = "";
  const std::vector<std::string> lines = LinesOf(FinalReport(s));
  EXPECT_EQ(lines[1], "---- INI File to process ---->  ");
  EXPECT_EQ(lines[2], "---- Pattern file used   ----> ");
}

TEST(ReasonTest, OneLineNamingTheFileAndTheCause) {
  RunState s;
  s.IniFilePath = "SYSTEM.INI";
  s.PatternFilePath = "p.pat";
  // Any value but 0 says that two names were given; 0 brings the different wording checked at the
  // end of this test.
  s.SplitPosition = 11;
  struct Case {
    RunTimeError error;
    std::string reason;
  };
  // The fields are number, file, cause and pattern line. Whatever is left out is left out of the
  // text too, except the cause, which then comes from the number, as for 61 and 7.
  const std::vector<Case> cases = {
      {{76, "nodir/a.ini", "no such directory"},
       "zoruzi: nodir/a.ini: no such directory (error 76)\n"},
      {{75, "/tmp", "not a regular file"}, "zoruzi: /tmp: not a regular file (error 75)\n"},
      {{5, "p.pat", "a lone %", 3}, "zoruzi: p.pat: line 3: a lone % (error 5)\n"},
      {{61, "SYSTEM.INI"}, "zoruzi: SYSTEM.INI: no room left on the device (error 61)\n"},
      {{7}, "zoruzi: out of memory (error 7)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTimeErrorReason(s, c.error), c.reason) << c.reason;

  // The flag tells whether the count is complete: true gives "has 1,350 lines", false "has more
  // than". The count is grouped by thousands, the limit is not, so it can be typed back into the
  // option as shown.
  s.LimitError = 1;
  EXPECT_EQ(LimitReason(s, 1350, true),
            "zoruzi: SYSTEM.INI has 1,350 lines; at most 1200 (raise it with --max-ini-lines=N)\n");
  EXPECT_EQ(LimitReason(s, 1234567, false),
            "zoruzi: SYSTEM.INI has more than 1,234,567 lines; at most 1200 (raise it with "
            "--max-ini-lines=N)\n");
  s.LimitError = 2;
  EXPECT_EQ(LimitReason(s, 101, true),
            "zoruzi: p.pat has 101 lines; at most 100 (raise it with --max-pattern-lines=N)\n");

  // One name only: it is the pattern file's, and the INI file's is a space.
  RunState one;
  one.SplitPosition = 0;
  one.IniFilePath = " ";
  one.PatternFilePath = "a.ini";
  EXPECT_EQ(RunTimeErrorReason(one, {53, " ", "no such file"}),
            "zoruzi: two names are needed, the INI file and then the pattern file; \"a.ini\" was "
            "taken as the pattern file, leaving the INI file named \" \": no such file "
            "(error 53)\n");
}

}  // namespace
}  // namespace zoruzi
