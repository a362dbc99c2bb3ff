// Edge cases of the directive engine, run on texts in memory. The worked
// examples run end to end through the binary, in tests/cases.
#include "directives/directives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

using testing::CrLf;
using testing::PatchText;

// One row of a table test. Lines are given without their ends, which CrLf supplies, so these texts
// are read by the DOS rules, under which an empty INI line ends a section for [DeleteLine].
struct EngineCase {
  const char* name;
  std::vector<std::string> ini;
  std::vector<std::string> pattern;
  // The whole file expected after the run. Deleted lines are simply absent, and spaces around a
  // loaded line are gone, because reading trims them; a line of one space is a separator that
  // [AddSection] put there.
  std::vector<std::string> written;
};

// The sentinel follows the last INI line after every directive: each prefix
// of the pattern is a pattern of its own, and the table must end in the
// sentinel once it has run.
void ExpectSentinelAfterEveryDirective(const EngineCase& c) {
  // Both ends are included: zero lines is the empty pattern, and the last pass is the whole of it.
  // The cuts between leave a directive without its section line or a block without its later
  // statements, so [AddLine], [N], x makes four runs.
  for (std::size_t lines = 0; lines <= c.pattern.size(); ++lines) {
    const std::vector<std::string> prefix(c.pattern.begin(),
                                          c.pattern.begin() + static_cast<long>(lines));
    // A new state for each prefix: IniLines is edited in place, and SectionReplaced and
    // DeletedHeaders last for a whole run, so a state used twice would carry one prefix's edits
    // into the next.
    RunState s;
    testing::LoadTexts(s, CrLf(c.ini), CrLf(prefix));
    ApplyDirectives(s);
    // This must stop the function, not just report: the next check reads slot IniCount, which has
    // to exist. The remaining prefixes of this case are then skipped, while RunCases goes on with
    // the next case.
    ASSERT_LT(static_cast<std::size_t>(s.IniCount), s.IniLines.size()) << c.name << ", " << lines;
    // The engine leans on this. MarkSectionDeleted walks up to and including slot IniCount and
    // spares that slot only because its text begins with EOF; with any other text there, deleting
    // the last section could overwrite it.
    EXPECT_EQ(IniLine(s, s.IniCount), kEofSentinel)
        << c.name << ": after the first " << lines << " pattern lines";
  }
}

// Checks each row twice: the written text of the full pattern, then the table after each prefix.
// The text alone would not show where in the pattern a lost sentinel came from.
void RunCases(const std::vector<EngineCase>& cases) {
  for (const EngineCase& c : cases) {
    EXPECT_EQ(PatchText(CrLf(c.ini), CrLf(c.pattern)), CrLf(c.written)) << c.name;
    ExpectSentinelAfterEveryDirective(c);
  }
}

// Only the first nine characters count for [AddLine], so "[AddLine]2" runs, while "[AddLineX]"
// fails at the ninth, an X where the bracket should close. A line that misses is passed over
// without an error here. Reading trims spaces but not tabs, which is why the row with a leading
// tab changes nothing.
TEST(DirectiveRecognitionTest, ExactLeadingText) {
  const std::vector<std::string> ini = {"[N]", "a=1"};
  RunCases({
      {"trailing text", ini, {"[AddLine] add the time-out", "[N]", "x"}, {"[N]", "x", "a=1"}},
      {"trailing digit", ini, {"[AddLine]2", "[N]", "x"}, {"[N]", "x", "a=1"}},
      {"small letters", ini, {"[addline]", "[N]", "x"}, ini},
      {"capitals", ini, {"[ADDLINE]", "[N]", "x"}, ini},
      {"blank inside", ini, {"[Add Line]", "[N]", "x"}, ini},
      {"character before the bracket", ini, {"[AddLineX]", "[N]", "x"}, ini},
      {"no closing bracket", ini, {"[AddLine", "[N]", "x"}, ini},
      {"spaces around are trimmed", ini, {"   [AddLine]  ", "  [N] ", " x "}, {"[N]", "x", "a=1"}},
      {"a tab before is part of the line", ini, {"\t[AddLine]", "[N]", "x"}, ini},
      {"remarks and blanks are passed over",
       ini,
       {"; remark", "", "[AddLine]", "[N]", "x"},
       {"[N]", "x", "a=1"}},
      {"no directive at all", ini, {"[N]", "a=1"}, ini},
  });
}

// The section line is compared byte for byte with whole INI lines, unlike the statements of
// [DeleteLine], which ignore case. Any line can serve as a section, with or without brackets, and
// the first equal one wins. Spaces around a header do not matter, since both sides were trimmed
// when read.
TEST(SectionLookupTest, Matching) {
  RunCases({
      {"case counts", {"[Network]", "a"}, {"[AddLine]", "[network]", "x"}, {"[Network]", "a"}},
      {"extra text after the header",
       {"[Network]", "a"},
       {"[AddLine]", "[Network] x", "x"},
       {"[Network]", "a"}},
      {"spaces around the header match",
       {"  [Network]  ", "a"},
       {"[AddLine]", " [Network]", "x"},
       {"[Network]", "x", "a"}},
      {"a tab prevents the match",
       {"[Network]\t", "a"},
       {"[AddLine]", "[Network]", "x"},
       {"[Network]\t", "a"}},
      {"first of two equal headers",
       {"[N]", "a", "[N]", "b"},
       {"[AddLine]", "[N]", "x"},
       {"[N]", "x", "a", "[N]", "b"}},
      {"a key line serves as section",
       {"[Boot]", "shell=command.com", "files=30"},
       {"[AddLine]", "shell=command.com", "x"},
       {"[Boot]", "shell=command.com", "x", "files=30"}},
      {"no brackets needed", {"plain", "b"}, {"[AddLine]", "plain", "x"}, {"plain", "x", "b"}},
  });
}

// An empty line, a "[" or a capital EOF ends the list. In the row with two [AddLine] blocks, x
// goes in after [N] first; the cursor then returns to the directive line, so the walk still
// reaches the second block, whose y also goes right after [N] and so lands above x.
TEST(AddLineTest, StatementListEnds) {
  const std::vector<std::string> ini = {"[N]", "a=1"};
  RunCases({
      {"empty line ends the list", ini, {"[AddLine]", "[N]", "x", "", "y"}, {"[N]", "x", "a=1"}},
      {"EOF in capitals ends the list", ini, {"[AddLine]", "[N]", "EOFMODE=1", "y"}, ini},
      {"EOL is a statement: only E, O, F end the list",
       ini,
       {"[AddLine]", "[N]", "EOL=1"},
       {"[N]", "EOL=1", "a=1"}},
      {"eof in small letters is a statement",
       ini,
       {"[AddLine]", "[N]", "eofmode=1"},
       {"[N]", "eofmode=1", "a=1"}},
      {"a bracket line ends the list and runs",
       ini,
       {"[AddLine]", "[N]", "x", "[AddLine]", "[N]", "y"},
       {"[N]", "y", "x", "a=1"}},
      {"bracketed statement ends the list", ini, {"[AddLine]", "[N]", "[X]"}, ini},
      {"section line followed by empty line", ini, {"[AddLine]", "[N]", "", "x"}, ini},
      {"absent section adds nothing", ini, {"[AddLine]", "[Q]", "x"}, ini},
      {"lines already there are added again",
       ini,
       {"[AddLine]", "[N]", "a=1"},
       {"[N]", "a=1", "a=1"}},
  });
}

// With [N] in slot 2 and the sentinel in slot 3, x takes slot 3, y slot 4, and the sentinel ends
// in slot 5. In the empty file the only entry equal to the section line EOF is the sentinel, which
// must not count as found.
TEST(AddLineTest, InsertsAtTheEndOfTheFile) {
  RunCases({
      {"header on the last line",
       {"[A]", "[N]"},
       {"[AddLine]", "[N]", "x", "y"},
       {"[A]", "[N]", "x", "y"}},
      {"empty INI file", {}, {"[AddLine]", "EOF", "x"}, {}},
  });
}

// The statements must keep their order over many insertions. The header is in slot 601, so new0
// goes into slot 602, and InsertAfter rises by one each time until new97 goes into slot 699.
TEST(AddLineTest, ManyInsertionsIntoAFullFile) {
  std::vector<std::string> ini;
  for (int i = 0; i < 1200; ++i) ini.push_back(std::string("k").append(std::to_string(i)));
  ini[600] = "[Mid]";
  std::vector<std::string> pattern = {"[AddLine]", "[Mid]"};
  for (int i = 0; i < 98; ++i) pattern.push_back(std::string("new").append(std::to_string(i)));
  // Indexes 0 to 600, so the header itself is the last line copied before the new ones.
  std::vector<std::string> written(ini.begin(), ini.begin() + 601);
  // Skips the directive and the section line; the 98 statements remain.
  written.insert(written.end(), pattern.begin() + 2, pattern.end());
  written.insert(written.end(), ini.begin() + 601, ini.end());
  RunCases({{"98 lines after line 601 of 1200", ini, pattern, written}});
}

// The trailing separator is put in each time, the leading one only while SectionReplaced is 0. Two
// new sections thus have two separators between them, and after one replacement later sections get
// no leading one. Empty statements are kept here, though they end the list of [AddLine]. With
// duplicate headers only the first section goes, and the new one is appended after the other.
TEST(AddSectionTest, Layout) {
  RunCases({
      {"empty statements are kept",
       {"[Boot]"},
       {"[AddSection]", "[N]", "a", "", "b"},
       {"[Boot]", " ", "[N]", "a", "", "b", " "}},
      {"EOF statement ends the list at once",
       {"[Boot]"},
       {"[AddSection]", "[N]", "EOFMODE=1", "x"},
       {"[Boot]", " ", "[N]", " "}},
      {"ends at the next directive, which runs",
       {"[Boot]", "x=1"},
       {"[AddSection]", "[N]", "a", "[DeleteLine]", "[Boot]", "x=1"},
       {"[Boot]", " ", "[N]", "a", " "}},
      {"two new sections: two separators",
       {"[Boot]"},
       {"[AddSection]", "[A]", "a", "[AddSection]", "[B]", "b"},
       {"[Boot]", " ", "[A]", "a", " ", " ", "[B]", "b", " "}},
      {"after a replacement no leading separator, ever",
       {"[A]", "x", "[Boot]"},
       {"[AddSection]", "[A]", "a", "[AddSection]", "[B]", "b"},
       {"[Boot]", "[A]", "a", " ", "[B]", "b", " "}},
      {"first of duplicate headers replaced",
       {"[A]", "1", "[A]", "2"},
       {"[AddSection]", "[A]", "n"},
       {"[A]", "2", "[A]", "n", " "}},
      {"into an empty file", {}, {"[AddSection]", "[N]", "a"}, {" ", "[N]", "a", " "}},
  });
}

// [AddSection] leaves the cursor on its section line, and ApplyDirectives tests that same line for
// [DeleteLine] and [DeleteSection] afterwards. In the first row the appended "[DeleteLine]"
// therefore also runs, and K=1 deletes k=1 under [X]. The test for [AddLine] comes before the one
// for [AddSection], so in the last row x is never inserted.
TEST(AddSectionTest, DispatcherTestsTheSectionLine) {
  RunCases({
      {"section line run as [DeleteLine]",
       {"[DeleteLine]", "[X]", "k=1"},
       {"[AddSection]", "[DeleteLine]", "[X]", "K=1"},
       {"[X]", "[DeleteLine]", " "}},
      {"section line run as [DeleteSection]",
       {"[Boot]", "[Old]", "o=1"},
       {"[AddSection]", "[DeleteSection]", "[Old]"},
       {"[Boot]", "[DeleteSection]", " "}},
      {"section line [AddLine] is not run",
       {"[AddLine]", "a", "[N]"},
       {"[AddSection]", "[AddLine]", "[N]", "x"},
       {"[N]", "[AddLine]", " "}},
  });
}

// Running the pattern on its own output must not make the file grow. Each later run deletes the
// section with its inner empty line and its trailing separator, then appends both anew, without
// another leading separator.
TEST(AddSectionTest, RerunIsAFixedPoint) {
  const std::string pattern = CrLf({"[AddSection]", "[Network]", "Timeout=30", "", "Retry=3"});
  std::string text = CrLf({"[Boot]", "shell=command.com"});
  std::vector<std::string> outputs;
  for (int run = 0; run < 4; ++run) {
    text = PatchText(text, pattern);
    outputs.push_back(text);
  }
  EXPECT_EQ(outputs[0], CrLf({"[Boot]", "shell=command.com", " ", "[Network]", "Timeout=30", "",
                              "Retry=3", " "}));
  // The second run differs in one line only: the leading separator, a single space when written,
  // is read back as empty. It stands before the header, outside the deleted section, so it stays
  // as an empty line from then on.
  EXPECT_EQ(outputs[1], CrLf({"[Boot]", "shell=command.com", "", "[Network]", "Timeout=30", "",
                              "Retry=3", " "}));
  EXPECT_EQ(outputs[2], outputs[1]) << "third run changes nothing";
  EXPECT_EQ(outputs[3], outputs[1]) << "fourth run changes nothing";
}

// Each statement uses up one line equal to it without regard to case. For the lines A=1, x, a=1,
// A=1 and the statements a=1, x, A=1, the class of a=1 has two to spend, so the last A=1 stays. In
// the final row the slot of the deleted x precedes the file's own asterisk line and must not be
// found in its place.
TEST(DeleteLineTest, Statements) {
  const std::vector<std::string> ini = {"[N]", "a=1", "b=2"};
  RunCases({
      {"listed twice deletes two",
       {"[N]", "a=1", "a=1", "a=1"},
       {"[DeleteLine]", "[N]", "a=1", "a=1"},
       {"[N]", "a=1"}},
      {"empty statement neither ends nor deletes",
       ini,
       {"[DeleteLine]", "[N]", "a=1", "", "b=2"},
       {"[N]"}},
      {"order of statements is free", ini, {"[DeleteLine]", "[N]", "b=2", "a=1"}, {"[N]"}},
      {"statements in either case take the lines of their text in order",
       {"[N]", "A=1", "x", "a=1", "A=1"},
       {"[DeleteLine]", "[N]", "a=1", "x", "A=1"},
       {"[N]", "A=1"}},
      {"more statements than lines of their text",
       {"[N]", "a", "b", "a"},
       {"[DeleteLine]", "[N]", "a", "a", "a", "b", "b"},
       {"[N]"}},
      {"EOF statement applied, then ends",
       {"[N]", "eofmode=1", "a=1"},
       {"[DeleteLine]", "[N]", "EOFMODE=1", "a=1"},
       {"[N]", "a=1"}},
      {"EOF INI line ends the section",
       {"[N]", "EOFX=1", "a=1"},
       {"[DeleteLine]", "[N]", "a=1"},
       {"[N]", "EOFX=1", "a=1"}},
      {"empty INI line ends the section",
       {"[N]", "", "a=1"},
       {"[DeleteLine]", "[N]", "a=1"},
       {"[N]", "", "a=1"}},
      {"the letter z ignores case too",
       {"[N]", "ZONE=1", "b=2"},
       {"[DeleteLine]", "[N]", "zone=1"},
       {"[N]", "b=2"}},
      {"a statement that begins a longer line deletes nothing",
       {"[N]", "ab=1", "ab"},
       {"[DeleteLine]", "[N]", "ab"},
       {"[N]", "ab=1"}},
      {"inner spaces count",
       {"[N]", "Timeout = 10"},
       {"[DeleteLine]", "[N]", "Timeout=10"},
       {"[N]", "Timeout = 10"}},
      {"only a to z ignore case",
       {"[N]", "\xe9=1"},
       {"[DeleteLine]", "[N]", "\xc9=1"},
       {"[N]", "\xe9=1"}},
      {"header on the last line", {"[A]", "[N]"}, {"[DeleteLine]", "[N]", "[N]"}, {"[A]", "[N]"}},
      {"ending line applied as a statement",
       {"[N]", "eofmode=1", "a"},
       {"[DeleteLine]", "[N]", "a", "EOFMODE=1"},
       {"[N]"}},
      {"scans across deleted lines",
       {"[N]", "a", "b"},
       {"[DeleteLine]", "[N]", "a", "[DeleteLine]", "[N]", "b"},
       {"[N]"}},
      {"a deleted entry is no section",
       {"[A]", "x", "**********", "y"},
       {"[DeleteLine]", "[A]", "x", "[AddLine]", "**********", "new"},
       {"[A]", "**********", "new", "y"}},
  });
}

// Candidates are tried in pattern order and the first one found ends the search, so with [Sound]
// and [Video] both listed and present, [Video] stays. Unlike [DeleteLine], the deletion runs on
// across empty lines and stops only at a "[", an EOF line or the end of the file.
TEST(DeleteSectionTest, Search) {
  RunCases({
      {"blank line before the section line",
       {"[A]", "a", "[Legacy]", "m"},
       {"[DeleteSection]", "", "[Legacy]"},
       {"[A]", "a"}},
      {"first existing of several",
       {"[Sound]", "v", "[Video]", "w"},
       {"[DeleteSection]", "[Sound]", "[Video]"},
       {"[Video]", "w"}},
      {"second listed, first missing",
       {"[Sound]", "v", "[Video]", "w"},
       {"[DeleteSection]", "[Nope]", "[Video]"},
       {"[Sound]", "v"}},
      {"first of duplicate headers",
       {"[A]", "1", "[A]", "2"},
       {"[DeleteSection]", "[A]"},
       {"[A]", "2"}},
      {"runs to the end of the file",
       {"[A]", "1", "[B]", "2", "", "3"},
       {"[DeleteSection]", "[B]"},
       {"[A]", "1"}},
      {"blank lines and remarks go with it",
       {"[A]", "", "; r", "", "[B]"},
       {"[DeleteSection]", "[A]"},
       {"[B]"}},
      {"stops at an EOF line",
       {"[A]", "1", "EOFX", "2"},
       {"[DeleteSection]", "[A]"},
       {"EOFX", "2"}},
      {"directive line itself is no candidate",
       {"[DeleteSection]", "x", "[A]"},
       {"[DeleteSection]", "[Q]"},
       {"[DeleteSection]", "x", "[A]"}},
  });
}

TEST(LongLinesTest, AlikeButForTheLastByte) {
  // Lines long enough to be told apart by digests, differing at the very
  // end only: the engine must still find exactly the equal one.
  const std::string body(5000, 'v');
  // Both lines have 5003 bytes, so neither their length nor a comparison of their beginnings tells
  // them apart.
  const std::string a = "k=" + body + "a";
  const std::string b = "k=" + body + "b";
  // Equals b only when case is ignored: [DeleteLine] must take b for it and leave a.
  const std::string b_capitals = "K=" + std::string(5000, 'V') + "B";
  // The headers differ in the last byte but one, the closing bracket being common to both.
  const std::string header_a = "[" + body + "a]";
  const std::string header_b = "[" + body + "b]";
  RunCases({
      {"[DeleteLine] deletes the one equal without case",
       {"[N]", a, b, a},
       {"[DeleteLine]", "[N]", b_capitals},
       {"[N]", a, a}},
      {"[DeleteLine] keeps lines differing in the last byte",
       {"[N]", a, a},
       {"[DeleteLine]", "[N]", b_capitals},
       {"[N]", a, a}},
      {"[AddLine] finds the long section line",
       {header_a, "x", header_b, "y"},
       {"[AddLine]", header_b, "new"},
       {header_a, "x", header_b, "new", "y"}},
      {"[AddLine] does not take a section line by case",
       {header_a, "x"},
       {"[AddLine]", "[" + std::string(5000, 'V') + "A]", "new"},
       {header_a, "x"}},
      {"[DeleteSection] takes the equal candidate only",
       {header_a, "x", header_b, "y"},
       {"[DeleteSection]", "[" + body + "c]", header_b},
       {header_a, "x"}},
  });
}

// A section line reading EOF may match a line of the file but not the sentinel after it: the
// search stops at slot IniCount - 1. With a real EOF line in slot 2, x goes in after that line;
// without one, [AddSection] treats EOF as a new section and appends it.
TEST(EngineMendsTest, SentinelIsNeverASection) {
  RunCases({
      {"[AddLine] naming EOF", {"[A]", "a"}, {"[AddLine]", "EOF", "x"}, {"[A]", "a"}},
      {"[AddLine] naming EOF with an EOF line",
       {"[A]", "EOF", "b"},
       {"[AddLine]", "EOF", "x"},
       {"[A]", "EOF", "x", "b"}},
      {"[DeleteLine] naming EOF", {"[A]", "a"}, {"[DeleteLine]", "EOF", "a"}, {"[A]", "a"}},
      {"[AddSection] naming EOF appends it",
       {"[A]"},
       {"[AddSection]", "EOF", "x"},
       {"[A]", " ", "EOF", "x", " "}},
  });
}

TEST(EngineMendsTest, DirectiveOnTheLastLineChangesNothing) {
  // The file has a line EOF on purpose. After a directive on the last line, the next pattern entry
  // is the sentinel, which equals this line; were it taken for a section line, [AddSection] would
  // delete EOF and b.
  const std::vector<std::string> ini = {"[A]", "a", "EOF", "b"};
  RunCases({
      {"[AddLine]", ini, {"[AddLine]"}, ini},
      {"[AddSection]", ini, {"[AddSection]"}, ini},
      {"[DeleteLine]", ini, {"[DeleteLine]"}, ini},
      {"[DeleteSection]", ini, {"[DeleteSection]"}, ini},
      {"[AddSection] after other blocks",
       ini,
       {"[AddLine]", "[A]", "x", "[AddSection]"},
       {"[A]", "x", "a", "EOF", "b"}},
  });
}

// Candidates end at the next directive line. In the third row the first block tries [X] alone;
// going further, it would match the INI line "[DeleteSection]" and delete d=1 with it. In the last
// row FindSection does find the empty line, so no leading separator is added, but an empty
// candidate deletes nothing and the old line stays.
TEST(EngineMendsTest, DeleteSectionStaysInItsBlock) {
  RunCases({
      {"absent section",
       {"[A]", "a=1", "", "[B]", "b=1"},
       {"[DeleteSection]", "[X]", "[AddLine]", "[B]", "n=1"},
       {"[A]", "a=1", "", "[B]", "n=1", "b=1"}},
      {"absent section, statement match",
       {"[A]", "a=1", "x=5", "y=6", "", "[B]", "b=1"},
       {"[DeleteSection]", "[X]", "[AddLine]", "[Q]", "x=5"},
       {"[A]", "a=1", "x=5", "y=6", "", "[B]", "b=1"}},
      {"two blocks in a row, the first naming nothing",
       {"[A]", "a=1", "[DeleteSection]", "d=1", "[B]", "b=1"},
       {"[DeleteSection]", "[X]", "[DeleteSection]", "[B]"},
       {"[A]", "a=1", "[DeleteSection]", "d=1"}},
      {"nothing matches: the sentinel is not tried",
       {"[A]", "EOF", "b"},
       {"[DeleteSection]", "[X]"},
       {"[A]", "EOF", "b"}},
      {"section line that is a directive",
       {"[A]", "a"},
       {"[DeleteSection]", "[AddLine]", "[A]", "x"},
       {"[A]", "x", "a"}},
      {"[AddSection] with an empty section line tries it only",
       {"", "[K]", "k"},
       {"[AddSection]", "", "[K]"},
       {"", "[K]", "k", "", " "}},
  });
}

// Statements ignore case, so the pattern sentinel, if collected as one, would delete the INI line
// eof. An EOF line that the pattern really holds is a statement and does delete it, before ending
// the list.
TEST(EngineMendsTest, DeleteLineNeverComparesTheSentinel) {
  RunCases({
      {"eof in small letters stays",
       {"[N]", "a", "eof"},
       {"[DeleteLine]", "[N]", "a"},
       {"[N]", "eof"}},
      {"a real ending line still applies",
       {"[N]", "eof", "[deletesection]"},
       {"[DeleteLine]", "[N]", "x", "EOF"},
       {"[N]", "[deletesection]"}},
  });
}

// A line of asterisks loaded from the file or put in by a statement is ordinary text: it is
// written out and can name a section. What leaves a line out is that a directive deleted it, not
// how it reads.
TEST(EngineMendsTest, AsteriskLinesAreKept) {
  RunCases({
      {"untouched",
       {"**********", "***********x", "[A]"},
       {"[AddLine]", "[A]", "n"},
       {"**********", "***********x", "[A]", "n"}},
      {"as a statement", {"[A]"}, {"[AddLine]", "[A]", "********** x"}, {"[A]", "********** x"}},
      {"as a section to delete",
       {"**********", "a", "[B]"},
       {"[DeleteSection]", "**********"},
       {"[B]"}},
  });
}

}  // namespace
}  // namespace zoruzi
