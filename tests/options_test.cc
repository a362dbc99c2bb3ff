// End-to-end runs of the options that may lead the two names: what a user
// sees, and what happens to the INI file (its bytes, identity, time stamp and
// mode), including when nothing needs to change.
#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

// Runs the program on a small INI file and pattern file, then compares exit status, console text,
// error text and the files left behind with exact expected values. The fixture writes the pair
// before each test, and its Run hands arguments and standard input to the program. Most tests walk
// a table of cases, so one whose runs alter the files has to write them again on the next pass, or
// use a directory of its own. Where a file must stay untouched, stamps taken before and after the
// run are compared, because equal bytes alone would not show a rewrite.
const std::string kIni = "[A]\r\nkey=1\r\n";
const std::string kPattern = "[AddLine]\r\n[A]\r\nx=1\r\n";
// The added line lands directly below the section line, ahead of the keys already there. The
// result has three lines against the two of kIni, which matters wherever a report gives a line
// count.
const std::string kPatched = "[A]\r\nx=1\r\nkey=1\r\n";

class OptionsTest : public DirectoryTest {
 protected:
  // GoogleTest builds a new fixture object for each test and calls this first, so a test starts
  // from these two files whatever an earlier test did. It does not run between the cases of a
  // loop.
  void SetUp() override {
    Write("a.ini", kIni);
    Write("p.pat", kPattern);
  }
  // Leaving out the input gives the program an empty standard input, which matters only where the
  // pattern name is "-".
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunHere(args, {}, input);
  }
};

// A bad command line ends with status 2, shows the usage screen on the console and gives the
// reason on the error stream. The files are not rewritten between cases, since no case may change
// them; the name list also catches a stray backup or temporary file.
TEST_F(OptionsTest, BadOptionsShowTheUsageScreenAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  };
  // In "-nx" the letters are read one by one: n is accepted and x is the one reported. "--backup="
  // with nothing after the sign is an error, unlike plain "--backup", which uses the suffix .bak.
  // In the last case "--" only ends the options, so no names are left.
  const std::vector<Case> cases = {
      {{"-x", "a.ini", "p.pat"}, "zoruzi: unknown option -x\n"},
      {{"--frobnicate", "a.ini", "p.pat"}, "zoruzi: unknown option --frobnicate\n"},
      {{"-nx", "a.ini", "p.pat"}, "zoruzi: unknown option -x in -nx\n"},
      {{"--backup=", "a.ini", "p.pat"}, "zoruzi: the backup suffix is empty\n"},
      {{"--backup=old/", "a.ini", "p.pat"}, "zoruzi: the backup suffix holds a /\n"},
      {{"--lock-timeout=soon", "a.ini", "p.pat"},
       "zoruzi: --lock-timeout takes a whole number of seconds, at most 86400: "
       "--lock-timeout=soon\n"},
      {{"-n"}, "zoruzi: two names are needed, the INI file and then the pattern file\n"},
      {{"--diff", "--"}, "zoruzi: two names are needed, the INI file and then the pattern file\n"},
  };
  // The expected screen comes from a run without arguments, so a change to the usage text needs no
  // change here.
  const std::string usage = Run({}).console;
  for (const Case& c : cases) {
    const std::string what = c.args[0];
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, 2) << what;
    EXPECT_EQ(run.console, usage) << what;
    EXPECT_EQ(run.errors, c.errors) << what;
    EXPECT_EQ(Read("a.ini"), kIni) << what;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "p.pat"})) << what;
  }
}

TEST_F(OptionsTest, OptionsComeBeforeTheNamesAndDoubleDashEndsThem) {
  Write("-n", kIni);
  const RunResult patched = Run({"--", "-n", "p.pat"});
  EXPECT_EQ(patched.exit_status, 0) << patched.errors;
  // The report shows names in capitals and counts the lines of the INI file as read: 2 for kIni,
  // although the patched file has 3.
  EXPECT_EQ(patched.console, FinalReport("-N", "P.PAT", 2));
  EXPECT_EQ(Read("-n"), kPatched) << "a file named -n is patched after --";

  // Without "--", "-n" is the dry run, and "p.pat" the one name left.
  Write("-n", kIni);
  // A single name is not a usage error with status 2. It is taken as the pattern file, the INI
  // name becomes one space, and the run ends with 53 because no such file exists.
  const RunResult one_name = Run({"-n", "p.pat"});
  EXPECT_EQ(one_name.exit_status, 53);
  EXPECT_EQ(one_name.errors,
            "zoruzi: two names are needed, the INI file and then the pattern file; \"p.pat\" was "
            "taken as the pattern file, leaving the INI file named \" \": no such file "
            "(error 53)\n");
  EXPECT_EQ(Read("-n"), kIni);

  // An argument after the first name is a name, whatever it begins with:
  // the rules of the command tail join it to the pattern file's name.
  const RunResult joined = Run({"a.ini", "p.pat", "-n"});
  EXPECT_EQ(joined.exit_status, 53);
  EXPECT_EQ(joined.errors, "zoruzi: p.pat -n: no such file (error 53)\n");
  EXPECT_EQ(Read("a.ini"), kIni);
}

// The last line gets its LF too, so the text holds count * (line.size() + 1) bytes. For example, 5
// << 17 lines of "abcdefg" are 655,360 * 8 = 5,242,880 bytes, which is past the 4 MiB mark the
// standard input test needs.
std::string LfLines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

TEST_F(OptionsTest, PatternFromStandardInput) {
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::string written;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"CR LF lines", kPattern, 0, kPatched, ""},
      {"LF lines", "[AddLine]\n[A]\nx=1\n", 0, kPatched, ""},
      {"nothing", "", 0, kIni, ""},
      {"a lone %", "[AddLine]\n[A]\nx=%1\n", 5, kIni,
       "zoruzi: standard input: line 3: a lone % (no second % closes the name) (error 5)\n"},
      {"101 lines", Lines(101), 1, kIni,
       "zoruzi: standard input has 101 lines; at most 100 (raise it with --max-pattern-lines=N)\n"},
      // Line ends are chosen from the first 4 MiB; a carriage return after
      // them comes too late to choose the DOS rules. Read by LF, a pattern
      // is not held to the DOS limit of 100 lines.
      {"5 MB of LF lines", LfLines(5 << 17, "abcdefg"), 0, kIni, ""},
      {"a CR LF line after the first 4 MiB", LfLines(5 << 17, "abcdefg") + "\r\n", 0, kIni, ""},
      {"5 MB without any line end", std::string(5 << 20, 'x'), 14, kIni,
       "zoruzi: standard input: line 1: longer than 32,767 bytes (error 14)\n"},
  };
  for (const Case& c : cases) {
    Write("a.ini", kIni);
    const RunResult run = Run({"a.ini", "-"}, c.input);
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(run.console, FinalReport("A.INI", "-", 2)) << c.name;
    }
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
  }
}

// The limits are options. With the defaults a DOS file over them gets the
// limit report as ever; raised, the file is patched; the report and the
// reason give the limit in force, and the reason names the option that
// raises it. (A file read by LF has no DOS default: tests/linux_files_test.)
TEST_F(OptionsTest, LimitsAreOptions) {
  const std::string ini = "[A]\r\n" + Lines(1975, "k=v");  // 1,976 lines
  const std::string patched = "[A]\r\nx=1\r\n" + Lines(1975, "k=v");
  const std::string long_pattern = "[AddLine]\r\n[A]\r\n" + Lines(148, "x=1");  // 150 lines
  const std::string raised_report =
      "***** ZORUZI Error ************************************************************\r\n"
      "* The Inifile has exceeded the 1975 line limit!                               *\r\n"
      "* Delete some un-needed lines, and try again.                                 *\r\n"
      "*                                                                             *\r\n"
      "* Execution Terminated...                                                     *\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string pattern;
    int status;
    std::string console;  // empty: the final report
    std::string errors;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"the default",
       {},
       kPattern,
       1,
       kIniLimitReport,
       "zoruzi: a.ini has 1,976 lines; at most 1200 (raise it with --max-ini-lines=N)\n",
       ini},
      {"raised, the value next", {"--max-ini-lines", "5000"}, kPattern, 0, "", "", patched},
      {"raised, the value attached", {"--max-ini-lines=1976"}, kPattern, 0, "", "", patched},
      {"raised, one line short",
       {"--max-ini-lines=1975"},
       kPattern,
       1,
       raised_report,
       "zoruzi: a.ini has 1,976 lines; at most 1975 (raise it with --max-ini-lines=N)\n",
       ini},
      {"a long pattern at the default",
       {"--max-ini-lines=2000"},
       long_pattern,
       1,
       kPatternLimitReport,
       "zoruzi: p.pat has 150 lines; at most 100 (raise it with --max-pattern-lines=N)\n",
       ini},
      {"a long pattern raised",
       {"--max-ini-lines=2000", "--max-pattern-lines", "150"},
       long_pattern,
       0,
       "",
       "",
       "[A]\r\n" + Lines(148, "x=1") + Lines(1975, "k=v")},
  };
  for (const Case& c : cases) {
    Write("a.ini", ini);
    Write("p.pat", c.pattern);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"a.ini", "p.pat"});
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_EQ(run.console, c.status == 0 ? FinalReport("A.INI", "P.PAT", 1976) : c.console)
        << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
  }
}

// --keep-layout writes each line of a DOS file that no directive changed as
// it was read, as every file read by LF is; without it a DOS file keeps the
// DOS bytes. Added lines end in CR LF.
TEST_F(OptionsTest, KeepLayoutKeepsTheBytesOfADosFile) {
  struct Case {
    const char* name;
    std::string ini;
    std::string without;  // written without the option
    std::string with;     // written with it
  };
  // Without the option, "\tkey=1 " loses its trailing space but keeps its leading tab, and lines
  // ending in CR alone become CR LF. With it, the old lines keep their CR and only x=1 gets CR LF.
  // In the case without a line end, CR LF is put after " [A] " even with the option, since x=1 has
  // to start on a line of its own.
  const std::vector<Case> cases = {
      {"CR LF lines", "  [A]  \r\n\tkey=1 \r\n", "[A]\r\nx=1\r\n\tkey=1\r\n",
       "  [A]  \r\nx=1\r\n\tkey=1 \r\n"},
      {"lines ending in CR alone", "[A]\rk=1\r", "[A]\r\nx=1\r\nk=1\r\n", "[A]\rx=1\r\nk=1\r"},
      {"no line end at all", " [A] ", "[A]\r\nx=1\r\n", " [A] \r\nx=1\r\n"},
      {"a file read by LF keeps its bytes either way", " [A] \nk=1 \n", " [A] \nx=1\nk=1 \n",
       " [A] \nx=1\nk=1 \n"},
  };
  for (const Case& c : cases) {
    for (const bool keep : {false, true}) {
      const std::string what = std::string(c.name) + (keep ? ", --keep-layout" : "");
      Write("a.ini", c.ini);
      std::vector<std::string> args = {"a.ini", "p.pat"};
      if (keep) args.insert(args.begin(), "--keep-layout");
      // Has to be written on each pass, because a pass with the option leaves the pattern empty
      // for its second run.
      Write("p.pat", kPattern);
      const RunResult run = Run(args);
      EXPECT_EQ(run.exit_status, 0) << what << run.errors;
      EXPECT_EQ(Read("a.ini"), keep ? c.with : c.without) << what;
      if (!keep) continue;
      // With nothing to do, the file is left alone.
      Write("p.pat", "");
      // With an empty pattern no directive acts, so a new stamp after the second run could only
      // come from rewriting the layout.
      const FileStamp written = StampOf(Path("a.ini"));
      EXPECT_EQ(Run(args).exit_status, 0) << what;
      EXPECT_EQ(Read("a.ini"), c.with) << what << ": second run";
      EXPECT_EQ(StampOf(Path("a.ini")), written) << what << ": second run";
    }
  }
}

TEST_F(OptionsTest, DryRunDoesEverythingButWrite) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
  };
  // Covers a run that writes, one that has nothing to write and two that fail. Lines(1201) is one
  // line over the default limit of 1200.
  const std::vector<Case> cases = {
      {"a change", kIni, kPattern},
      {"no change", kIni, ""},
      {"the limit", Lines(1201), kPattern},
      {"a lone %", kIni, "[AddLine]\r\n[A]\r\n%\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::string dry : {"-n", "--dry-run"}) {
      const std::string what = std::string(c.name) + " " + dry;
      Write("a.ini", c.ini);
      Write("p.pat", c.pattern);
      const FileStamp before = StampOf(Path("a.ini"));
      // The dry run has to come first: the real run may patch the file, and a preview made after
      // it would start from other bytes and could not be compared.
      const RunResult preview = Run({dry, "a.ini", "p.pat"});
      EXPECT_EQ(Read("a.ini"), c.ini) << what;
      EXPECT_EQ(StampOf(Path("a.ini")), before) << what;
      EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "p.pat"})) << what;
      // The real run says the same.
      const RunResult real = Run({"a.ini", "p.pat"});
      EXPECT_EQ(preview.exit_status, real.exit_status) << what;
      EXPECT_EQ(preview.console, real.console) << what;
      EXPECT_EQ(preview.errors, real.errors) << what;
    }
  }
}

// A read-only INI file (no write permission on POSIX, the read-only
// attribute on Windows): a dry run fails as the real run does; with nothing
// to change, nothing is written, so neither fails.
TEST_F(OptionsTest, ReadOnlyFileFailsTheDryRunAsTheRealRunButNotWhenNothingChanges) {
  MakeReadOnly(Path("a.ini"));
  Write("empty.pat", "");
  RunOptions options;
  options.working_directory = dir_.path();
#ifndef _WIN32
  // Root passes every permission check: the runs are made as another user.
  if (::geteuid() == 0) {
    options.uid = 65534;
    options.gid = 65534;
    if (RunBinary({"--version"}, options).exit_status != 0) GTEST_SKIP() << "no user to run as";
  }
#endif
  const std::string cause = kWindowsHost ? "the file is read-only" : "permission denied";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", "a.ini", "p.pat"}, {"a.ini", "p.pat"}}) {
    const RunResult run = RunBinary(args, options);
    EXPECT_EQ(run.exit_status, 75) << args[0];
    EXPECT_EQ(run.console, ErrorReport(75)) << args[0];
    EXPECT_EQ(run.errors, "zoruzi: a.ini: " + cause + " (error 75)\n") << args[0];
  }
  for (const std::string dry : {"-n", "--diff"}) {
    const RunResult unchanged = RunBinary({dry, "a.ini", "empty.pat"}, options);
    EXPECT_EQ(unchanged.exit_status, 0) << dry << unchanged.errors;
    EXPECT_EQ(unchanged.console, FinalReport("A.INI", "EMPTY.PAT", 2)) << dry;
    EXPECT_EQ(unchanged.errors, "") << dry;
  }
  EXPECT_EQ(Read("a.ini"), kIni);
}

#ifdef _WIN32
// A dry run asks whether the file may be written without opening it for
// writing: another program holding the file and refusing writers does not
// disturb it, and the file keeps its bytes and its last-write time.
TEST_F(OptionsTest, DryRunOpensNothingForWritingWhileAnotherProgramDeniesWriters) {
  const FileStamp before = StampOf(Path("a.ini"));
  HANDLE held = ::CreateFileA(Path("a.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", "a.ini", "p.pat"}, {"-n", "--diff", "a.ini", "p.pat"}}) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, 0) << args[1] << run.errors;
    EXPECT_EQ(run.errors, "") << args[1];
  }
  ::CloseHandle(held);
  EXPECT_EQ(Read("a.ini"), kIni);
  EXPECT_EQ(StampOf(Path("a.ini")), before);
}

// An access list that grants this user no writing: the dry run, asking it
// without opening, ends as the real run's open does. (Wine keeps the list
// as the file's mode, so there the file reads as read-only; Windows says
// "permission denied". Either way both runs must say the same.)
TEST_F(OptionsTest, AccessListWithoutWritingFailsTheDryRunAsTheRealRun) {
  const auto set_list = [&](const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr),
              0);
    ASSERT_NE(::SetFileSecurityA(Path("a.ini").c_str(), DACL_SECURITY_INFORMATION, descriptor),
              0);
    ::LocalFree(descriptor);
  };
  set_list("D:P(A;;FR;;;WD)");
  const RunResult preview = Run({"-n", "a.ini", "p.pat"});
  const RunResult real = Run({"a.ini", "p.pat"});
  EXPECT_EQ(real.exit_status, 75) << real.errors;
  EXPECT_EQ(real.console, ErrorReport(75));
  EXPECT_TRUE(real.errors == "zoruzi: a.ini: permission denied (error 75)\n" ||
              real.errors == "zoruzi: a.ini: the file is read-only (error 75)\n")
      << real.errors;
  EXPECT_EQ(preview.exit_status, real.exit_status);
  EXPECT_EQ(preview.console, real.console);
  EXPECT_EQ(preview.errors, real.errors);
  set_list("D:P(A;;FA;;;WD)");
  EXPECT_EQ(Read("a.ini"), kIni);
}
#endif

TEST_F(OptionsTest, UnchangedFileIsNotWritten) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    bool changes;
  };
  // A section that is missing from the file is passed over without an error, and key=1 deleted and
  // added back ends in the same place. The last three files are written although their pattern is
  // empty: reading a DOS file and writing it back trims the space, completes the last line or
  // deals with the Ctrl-Z, so the bytes differ.
  const std::vector<Case> cases = {
      {"an empty pattern", kIni, "", false},
      {"a section that is not there", kIni, "[AddLine]\r\n[Z]\r\nz=1\r\n", false},
      {"a line deleted and added back", kIni,
       "[DeleteLine]\r\n[A]\r\nkey=1\r\n[AddLine]\r\n[A]\r\nkey=1\r\n", false},
      {"an empty file", "", "", false},
      {"an LF file", "[A]\nkey=1\n", "", false},
      {"spaces to trim", "[A] \r\nkey=1\r\n", "", true},
      {"no line end at the end", "[A]\r\nkey=1", "", true},
      {"a Ctrl-Z at the end", kIni + "\x1a", "", true},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", c.pattern);
    const FileStamp before = StampOf(Path("a.ini"));
    const RunResult run = Run({"--diff", "a.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << c.name;
    EXPECT_EQ(run.errors, "") << c.name;
    // The last row of stars closes the report, and whatever follows its CR LF is the diff; the 2
    // added below skips those two bytes.
    const std::size_t report_end = run.console.rfind(kStars + "\r\n");
    // Must stop the test here: adding to npos would wrap round to a small offset, and the text cut
    // out below would not be the diff.
    ASSERT_NE(report_end, std::string::npos) << c.name;
    const std::string diff = run.console.substr(report_end + kStars.size() + 2);
    if (c.changes) {
      EXPECT_NE(StampOf(Path("a.ini")), before) << c.name << ": written";
      // Searching backwards from position 0 can match only at the start, so this tests a prefix.
      EXPECT_EQ(diff.rfind("--- a.ini\n+++ a.ini\n@@ ", 0), 0u) << c.name << diff;
    } else {
      EXPECT_EQ(Read("a.ini"), c.ini) << c.name;
      EXPECT_EQ(StampOf(Path("a.ini")), before) << c.name << ": not written";
      EXPECT_EQ(diff, "") << c.name << ": an empty diff";
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "p.pat"})) << c.name;
  }
}

TEST_F(OptionsTest, BackupKeepsTheFormerBytesAndMode) {
  struct Case {
    std::vector<std::string> options;
    std::string backup;  // the backup's name, or empty for none
    std::string pattern;
  };
  // The suffix is put after the whole name, so ".orig" gives a.ini.orig. "-nb" is a dry run with a
  // backup asked for, and it makes none, as nothing is about to be overwritten.
  const std::vector<Case> cases = {
      {{"-b"}, "a.ini.bak", kPattern},
      {{"--backup"}, "a.ini.bak", kPattern},
      {{"--backup=.orig"}, "a.ini.orig", kPattern},
      {{"-nb"}, "", kPattern},
      {{"-b"}, "", ""},  // nothing changes: nothing to keep
  };
  for (const Case& c : cases) {
    const std::string what = c.options[0] + (c.pattern.empty() ? " unchanged" : "");
    // Each case has its own directory; a backup left by an earlier case would otherwise appear in
    // the listing compared at the end.
    TempDir dir;
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", c.pattern);
#ifndef _WIN32
    ASSERT_EQ(::chmod((dir / "a.ini").c_str(), 0640), 0);
    // Run as root, the tests give the file another owner, which the backup keeps.
    const bool other_owner =
        ::geteuid() == 0 && ::chown((dir / "a.ini").c_str(), 65534, 65534) == 0;
#endif
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"a.ini", "p.pat"});
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary(args, options);
    EXPECT_EQ(run.exit_status, 0) << what << run.errors;
    EXPECT_EQ(run.errors, "") << what;
    std::vector<std::string> names = {"a.ini", "p.pat"};
    if (!c.backup.empty()) {
      names.push_back(c.backup);
      EXPECT_EQ(ReadFile(dir / "a.ini"), kPatched) << what;
      EXPECT_EQ(ReadFile(dir / c.backup), kIni) << what;
#ifndef _WIN32
      struct stat st {};
      ASSERT_EQ(::stat((dir / c.backup).c_str(), &st), 0) << what;
      // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
      // bits, so a backup that gained one of those would fail too.
      EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
      if (other_owner) {
        EXPECT_EQ(st.st_uid, 65534u) << what;
        EXPECT_EQ(st.st_gid, 65534u) << what;
      }
#endif
    }
    // The backup was added last but sorts between the other two, as in a.ini, a.ini.bak, p.pat;
    // the comparison depends on order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDirectory(dir.path()), names) << what;
  }
}

TEST_F(OptionsTest, BackupThatCannotBeMadeFailsBeforeWriting) {
  // A directory with a file in it takes the backup's name, so no plain file can be put there.
  MakeDirectory(Path("a.ini.bak"));
  Write("a.ini.bak/keep", "x");
  const RunResult run = Run({"-b", "a.ini", "p.pat"});
  EXPECT_EQ(run.exit_status, 75);
  EXPECT_EQ(run.console, ErrorReport(75));
  EXPECT_EQ(run.errors, std::string("zoruzi: a.ini: the backup a.ini.bak cannot be made: ") +
                            (kWindowsHost ? "permission denied" : "is a directory") +
                            " (error 75)\n");
  // The backup is made before the INI file is touched, so its failure leaves the original bytes.
  // The listing then shows that no temporary file stays behind.
  EXPECT_EQ(Read("a.ini"), kIni);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "a.ini.bak", "p.pat"}));
}

}  // namespace
}  // namespace zoruzi::testing
