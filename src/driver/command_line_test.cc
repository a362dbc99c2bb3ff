/*
 * Checks ReadCommandLine and ReadOptions against tables of argument lists and the results expected
 * in RunState and Options. The two are called separately: the split tests pass names straight to
 * ReadCommandLine, and the option tests stop at the index where the names begin. Each case starts
 * from a fresh RunState, so a setting left by one row cannot hide a failure in the next, and the
 * default values are checked along the way. Messages carry the case's name because the loops run
 * many rows through the same assertions.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoruzi {
namespace {

// One row of kSplitCases: the arguments, then what RunState must hold after the split. The names
// are expected in capitals and the paths as typed, so each half of the tail appears twice. A row
// without a split expects one space for both INI fields and the whole tail as the pattern file.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  // The arguments joined by single spaces, without the leading spaces and with a to z raised. An
  // empty argument in the middle still adds its joining space, so "a.ini", "", "b.pat" gives two
  // spaces in a row.
  std::string tail;
  std::string ini_name;
  std::string ini_path;
  std::string pattern_name;
  std::string pattern_path;
  // Position of the separating space in the tail, counted from 1, or 0 when there is none. In
  // "A.INI B.PAT" the name takes five characters, so the space is at 6.
  int split;
};

// What each command line gives: the cases of SplitsTheTail.
const CommandLineCase kSplitCases[] = {
    {"two names, raised for the report",
     {"c:\\net\\protocol.ini", "z:\\public\\protocol.pat"},
     "C:\\NET\\PROTOCOL.INI Z:\\PUBLIC\\PROTOCOL.PAT",
     "C:\\NET\\PROTOCOL.INI",
     "c:\\net\\protocol.ini",
     "Z:\\PUBLIC\\PROTOCOL.PAT",
     "z:\\public\\protocol.pat",
     20},
    {"leading spaces dropped",
     {"   a.ini", "b.pat"},
     "A.INI B.PAT",
     "A.INI",
     "a.ini",
     "B.PAT",
     "b.pat",
     6},
    {"a leading tab is part of the name",
     {"\ta.ini", "b.pat"},
     "\tA.INI B.PAT",
     "\tA.INI",
     "\ta.ini",
     "B.PAT",
     "b.pat",
     7},
    {"leading empty arguments dropped",
     {"", " ", "a.ini", "b.pat"},
     "A.INI B.PAT",
     "A.INI",
     "a.ini",
     "B.PAT",
     "b.pat",
     6},
    {"two spaces between the names",
     {"a.ini", "", "b.pat"},
     "A.INI  B.PAT",
     "A.INI",
     "a.ini",
     " B.PAT",
     " b.pat",
     6},
    {"three words",
     {"a.ini", "b.pat", "x.txt"},
     "A.INI B.PAT X.TXT",
     "A.INI",
     "a.ini",
     "B.PAT X.TXT",
     "b.pat x.txt",
     6},
    {"one name and a trailing empty argument",
     {"a.ini", ""},
     "A.INI ",
     "A.INI",
     "a.ini",
     "",
     "",
     6},
    {"one name only", {"a.ini"}, "A.INI", " ", " ", "A.INI", "a.ini", 0},
    {"a tab is no separator",
     {"a.ini\tb.pat"},
     "A.INI\tB.PAT",
     " ",
     " ",
     "A.INI\tB.PAT",
     "a.ini\tb.pat",
     0},
    {"a quoted name with a space stays whole",
     {"My Files/a.ini", "b.pat"},
     "MY FILES/A.INI B.PAT",
     "MY FILES/A.INI",
     "My Files/a.ini",
     "B.PAT",
     "b.pat",
     15},
    {"one quoted name with a space",
     {"a.ini b.pat"},
     "A.INI B.PAT",
     " ",
     " ",
     "A.INI B.PAT",
     "a.ini b.pat",
     0},
    {"trailing spaces kept",
     {"a.ini", "b.pat  "},
     "A.INI B.PAT  ",
     "A.INI",
     "a.ini",
     "B.PAT  ",
     "b.pat  ",
     6},
    {"only letters a to z are raised",
     {"\xe9t\xe9.ini", "b.pat"},
     "\xe9T\xe9.INI B.PAT",
     "\xe9T\xe9.INI",
     "\xe9t\xe9.ini",
     "B.PAT",
     "b.pat",
     8},
};

// A space inside an argument is not a place to split, which is why "My Files/a.ini" followed by
// "b.pat" splits at 15 and not at 3, and the single argument "a.ini b.pat" gives 0.
TEST(ReadCommandLineTest, SplitsTheTail) {
  for (const CommandLineCase& c : kSplitCases) {
    RunState s;
    // ASSERT leaves the whole test at the first row that returns false, so the later rows are not
    // tried; the EXPECT checks below let the loop go on.
    ASSERT_TRUE(ReadCommandLine(s, c.args)) << c.name;
    EXPECT_EQ(s.CommandTail, c.tail) << c.name;
    EXPECT_EQ(s.IniFileName, c.ini_name) << c.name;
    EXPECT_EQ(s.IniFilePath, c.ini_path) << c.name;
    EXPECT_EQ(s.PatternFileName, c.pattern_name) << c.name;
    EXPECT_EQ(s.PatternFilePath, c.pattern_path) << c.name;
    EXPECT_EQ(s.SplitPosition, c.split) << c.name;
  }
}

// A tail made of spaces alone counts as empty. Two empty arguments are joined into one space, and
// " " with "  " into four, and dropping the leading spaces leaves nothing in either case.
TEST(ReadCommandLineTest, EmptyTails) {
  const std::vector<std::vector<std::string>> cases = {{}, {""}, {"   "}, {"", ""}, {" ", "  "}};
  for (const auto& args : cases) {
    RunState s;
    EXPECT_FALSE(ReadCommandLine(s, args)) << args.size() << " arguments";
    EXPECT_EQ(s.CommandTail, "");
  }
}

// Covers where the options end and which setting each one changes. In "-n --diff a p" the names
// start at index 2. In "-- -n p" they start at 1, because the "--" is passed over and the "-n"
// after it is a name.
TEST(ReadOptionsTest, OptionsLeadTheNames) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Request asked;
    // Index into the original arguments, options included. It is compared for kRun rows alone; the
    // other rows carry 0 as filler.
    std::size_t names_from;
    bool dry_run;
    bool diff;
    std::string backup;
    // Seconds; 60 is what a run gets without the option, and 0 is a valid value that must not be
    // taken for "not given".
    int lock_timeout;
  };
  const std::vector<Case> cases = {
      {"no options", {"a.ini", "p.pat"}, Request::kRun, 0, false, false, "", 60},
      {"dry run and diff", {"-n", "--diff", "a", "p"}, Request::kRun, 2, true, true, "", 60},
      {"long dry run", {"--dry-run", "a", "p"}, Request::kRun, 1, true, false, "", 60},
      {"backup", {"-b", "a", "p"}, Request::kRun, 1, false, false, ".bak", 60},
      {"backup with a suffix", {"--backup=~", "a"}, Request::kRun, 1, false, false, "~", 60},
      {"bundled", {"-nb", "a", "p"}, Request::kRun, 1, true, false, ".bak", 60},
      {"lock timeout", {"--lock-timeout=0", "a"}, Request::kRun, 1, false, false, "", 0},
      {"-- ends the options", {"--", "-n", "p"}, Request::kRun, 1, false, false, "", 60},
      {"- is a name", {"-", "-n"}, Request::kRun, 0, false, false, "", 60},
      {"options stop at the first name", {"a", "-n", "p"}, Request::kRun, 0, false, false, "", 60},
      {"an empty argument is a name", {"", "-n"}, Request::kRun, 0, false, false, "", 60},
      {"help", {"-n", "--help", "-x"}, Request::kHelp, 0, true, false, "", 60},
      {"-h", {"-h"}, Request::kUsageScreen, 0, false, false, "", 60},
      {"/? alone", {"/?"}, Request::kUsageScreen, 0, false, false, "", 60},
      {"/? is a name otherwise", {"/?", "p"}, Request::kRun, 0, false, false, "", 60},
      {"version", {"--version", "a", "p"}, Request::kVersion, 0, false, false, "", 60},
      {"unknown", {"-z", "a", "p"}, Request::kBadOption, 0, false, false, "", 60},
      {"unknown long", {"--dry", "a", "p"}, Request::kBadOption, 0, false, false, "", 60},
      {"timeout too long", {"--lock-timeout=86401"}, Request::kBadOption, 0, false, false, "", 60},
      {"timeout not a number", {"--lock-timeout=-1"}, Request::kBadOption, 0, false, false, "", 60},
  };
  for (const Case& c : cases) {
    RunState s;
    const Options options = ReadOptions(s, c.args);
    EXPECT_EQ(options.Asked, c.asked) << c.name;
    // Here it is enough that some reason is given; the exact wording of several reasons is
    // compared in RequiredValuesAttachedOrNext.
    if (c.asked == Request::kBadOption) {
      EXPECT_FALSE(options.Problem.empty()) << c.name;
      continue;
    }
    // The columns below describe a run about to start, so rows that ask for help, the usage screen
    // or the version end here.
    if (c.asked != Request::kRun) continue;
    EXPECT_EQ(options.NamesFrom, c.names_from) << c.name;
    EXPECT_EQ(s.DryRun, c.dry_run) << c.name;
    EXPECT_EQ(s.ShowDiff, c.diff) << c.name;
    EXPECT_EQ(s.BackupSuffix, c.backup) << c.name;
    EXPECT_EQ(s.LockTimeoutSeconds, c.lock_timeout) << c.name;
  }
}

// An option whose value is required takes it attached or as the next
// argument; --backup's optional value is attached only.
TEST(ReadOptionsTest, RequiredValuesAttachedOrNext) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string problem;  // empty: the options are read
    std::size_t names_from;
    int lock_timeout;
    int ini_limit;
    int pattern_limit;
  };
  // The rows pin both ends of the range, 1 and 10000000, and the values just outside, 0 and
  // 10000001. A required value is taken from the next argument even if it looks like an option:
  // "-1" is read as the value of --max-ini-lines and then refused.
  const std::vector<Case> cases = {
      {"defaults", {"a", "p"}, "", 0, 60, 1200, 100},
      {"limits attached",
       {"--max-ini-lines=5000", "--max-pattern-lines=2", "a"},
       "",
       2,
       60,
       5000,
       2},
      {"limits next",
       {"--max-ini-lines", "5000", "--max-pattern-lines", "2", "a"},
       "",
       4,
       60,
       5000,
       2},
      {"lock timeout next", {"--lock-timeout", "5", "-n", "a"}, "", 3, 5, 1200, 100},
      {"the value next may begin with a dash",
       {"--max-ini-lines", "-1", "a"},
       "--max-ini-lines takes a whole number of lines from 1 to 10000000: --max-ini-lines -1",
       0,
       60,
       1200,
       100},
      {"the smallest and the largest",
       {"--max-ini-lines=1", "--max-pattern-lines=10000000"},
       "",
       2,
       60,
       1,
       10'000'000},
      {"zero lines",
       {"--max-pattern-lines=0", "a"},
       "--max-pattern-lines takes a whole number of lines from 1 to 10000000: "
       "--max-pattern-lines=0",
       0,
       60,
       1200,
       100},
      {"past the largest",
       {"--max-ini-lines", "10000001", "a"},
       "--max-ini-lines takes a whole number of lines from 1 to 10000000: --max-ini-lines "
       "10000001",
       0,
       60,
       1200,
       100},
      {"not a number",
       {"--max-ini-lines=2k", "a"},
       "--max-ini-lines takes a whole number of lines from 1 to 10000000: --max-ini-lines=2k",
       0,
       60,
       1200,
       100},
      {"no value left", {"--lock-timeout"}, "--lock-timeout needs a value", 0, 60, 1200, 100},
      {"a prefix of an option is no option",
       {"--max-ini", "5", "a"},
       "unknown option --max-ini",
       0,
       60,
       1200,
       100},
      {"the backup's value is attached only", {"--backup", "a.ini", "p"}, "", 1, 60, 1200, 100},
  };
  for (const Case& c : cases) {
    RunState s;
    const Options options = ReadOptions(s, c.args);
    // The whole text is compared. It quotes the option as it was typed, with "=" when the value
    // was attached and a space when it came next.
    EXPECT_EQ(options.Problem, c.problem) << c.name;
    EXPECT_EQ(options.Asked, c.problem.empty() ? Request::kRun : Request::kBadOption) << c.name;
    // After a bad option the index and the limits are not compared, so those columns are filler in
    // such rows.
    if (!c.problem.empty()) continue;
    EXPECT_EQ(options.NamesFrom, c.names_from) << c.name;
    EXPECT_EQ(s.LockTimeoutSeconds, c.lock_timeout) << c.name;
    EXPECT_EQ(s.IniLimit, c.ini_limit) << c.name;
    EXPECT_EQ(s.PatternLimit, c.pattern_limit) << c.name;
  }
}

// The options that say what a run did, or require it: each sets its own
// flag alone, the letters bundle with the others.
TEST(ReadOptionsTest, ReportingAndStrictOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool strict, verbose, json, quiet, dry_run;
  };
  // The bundled row uses one argument for three flags, and the last row sets four flags together
  // to show that none of them clears another.
  const std::vector<Case> cases = {
      {"--strict", {"--strict", "a", "p"}, true, false, false, false, false},
      {"-v", {"-v", "a", "p"}, false, true, false, false, false},
      {"--verbose", {"--verbose", "a", "p"}, false, true, false, false, false},
      {"--json", {"--json", "a", "p"}, false, false, true, false, false},
      {"-q", {"-q", "a", "p"}, false, false, false, true, false},
      {"--quiet", {"--quiet", "a", "p"}, false, false, false, true, false},
      {"bundled -nqv", {"-nqv", "a", "p"}, false, true, false, true, true},
      {"all of them", {"--strict", "--json", "-v", "-q", "a", "p"}, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    RunState s;
    const Options options = ReadOptions(s, c.args);
    EXPECT_EQ(options.Asked, Request::kRun) << c.name;
    // Each row ends with the two names "a" and "p", so the first name is always two from the end:
    // the last row has six arguments and expects 4.
    EXPECT_EQ(options.NamesFrom, c.args.size() - 2) << c.name;
    EXPECT_EQ(s.Strict, c.strict) << c.name;
    EXPECT_EQ(s.Verbose, c.verbose) << c.name;
    EXPECT_EQ(s.Json, c.json) << c.name;
    EXPECT_EQ(s.Quiet, c.quiet) << c.name;
    EXPECT_EQ(s.DryRun, c.dry_run) << c.name;
  }
  RunState s;
  // A flag that takes no value must refuse an attached one instead of ignoring it.
  EXPECT_EQ(ReadOptions(s, {"--strict=yes", "a", "p"}).Asked, Request::kBadOption);
}

}  // namespace
}  // namespace zoruzi
