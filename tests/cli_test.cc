// End-to-end runs of the real binary: what a user sees on the console, the
// exit status, and the bytes of the INI file afterwards.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

// Each test writes its files into the fixture's directory, runs the binary there and compares exit
// status, console and file bytes. The environment holds only what a test passes, so results do not
// hang on the machine's variables.
class CliTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return RunHere(args, std::move(env));
  }
};

TEST_F(CliTest, UsageScreen) {
  const RunResult empty = Run({});
  EXPECT_EQ(empty.exit_status, 2);
  ASSERT_GE(empty.console.size(), 72u);
  // 70 stars and CR LF make the 72 bytes asked for above.
  EXPECT_EQ(empty.console.substr(0, 72), std::string(70, '*') + "\r\n");
  std::size_t line_ends = 0;
  // Written as i + 1 < size because size() - 1 would wrap around on an empty console.
  for (std::size_t i = 0; i + 1 < empty.console.size(); ++i) {
    if (empty.console.compare(i, 2, "\r\n") == 0) ++line_ends;
  }
  EXPECT_EQ(line_ends, 23u);

  EXPECT_EQ(empty.errors, "zoruzi: two names are needed, the INI file and then the pattern file\n");

  // Names of nothing but spaces count as no names at all: the same screen and the same status 2.
  // Help that was asked for shows that screen too, but with status 0 and an empty standard error.
  const RunResult spaces = Run({"  ", ""});
  EXPECT_EQ(spaces.exit_status, 2) << "only spaces";
  EXPECT_EQ(spaces.console, empty.console) << "only spaces";
  for (const std::string help : {"-h", "/?"}) {
    const RunResult asked = Run({help});
    EXPECT_EQ(asked.exit_status, 0) << help;
    EXPECT_EQ(asked.console, empty.console) << help;
    EXPECT_EQ(asked.errors, "") << help;
  }
  // --help goes on after the usage screen with the options and exit statuses.
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.console.substr(0, empty.console.size()), empty.console);
  EXPECT_EQ(help.errors, "");
  for (const std::string option :
       {"-n, --dry-run", "--diff", "-b, --backup[=SUFFIX]", "--lock-timeout=SECONDS", "  --  ",
        "zoruzi -n --diff SYSTEM.INI NORMAL.PAT", "Exit status:", "--format=FMT", "--sh-prefix=PREFIX",
        "--set FILE SECTION [KEY VALUE]", "--del FILE SECTION [KEY [VALUE]]", "--get FILE [SECTION [KEY]]",
        "--merge FILE [FRAGMENT|-]", "--max-ini-lines=N, --max-pattern-lines=N", "--keep-layout",
        "--add FILE SECTION KEY VALUE", "--first, --last or --all", "--no-value",
        "--reading=profile|linux", "--no-uncomment", "--existing"}) {
    EXPECT_NE(help.console.find(option), std::string::npos) << option;
  }
  // Steps from one line end to the next. The assertion also guards the loop: npos + 2 wraps to 1,
  // and the search would start over without end. A line may have 79 characters, one less than a
  // console row of 80.
  for (std::size_t at = 0; at < help.console.size();) {
    const std::size_t end = help.console.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    EXPECT_LE(end - at, 79u) << help.console.substr(at, end - at);
    at = end + 2;
  }
  EXPECT_TRUE(ListDirectory(dir_.path()).empty()) << "the usage screen touches no file";
}

TEST_F(CliTest, Version) {
  const RunResult run = Run({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  // rfind from position 0 can match only at the very start, so this asks for a prefix.
  EXPECT_EQ(run.console.rfind("ZORUZI ", 0), 0u) << run.console;
  // The first CR LF is also the last two bytes, so there is exactly one line.
  EXPECT_EQ(run.console.find("\r\n"), run.console.size() - 2) << "one line";
}

TEST_F(CliTest, RoundTripTrimsAndEndsEveryLineWithCrLf) {
  using namespace std::string_literals;
  // The s suffix makes a std::string of the full length; as a plain literal the text would stop at
  // its NUL.
  Write("a.ini",
        "  [Boot]  \r\n\tshell=command.com \n\r\nfi\0les=30\rlast\x1a"
        "hidden\r\n"s);
  Write("p.pat", "");
  const RunResult run = Run({"a.ini", "p.pat"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", 4));
  EXPECT_EQ(Read("a.ini"), "[Boot]\r\n\tshell=command.com \n\r\nfiles=30\r\nlast\r\n");
}

// A file with a line feed not after a carriage return, and no carriage
// return but before a line feed, is cut at its line feeds, and its lines
// are written back as they were read; one lone carriage return anywhere
// keeps the DOS rules, under which its line feeds stay inside the lines.
TEST_F(CliTest, LineEndsAreChosenPerFile) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    // The lines read from the INI file, not those written: in the first case 2, though the written
    // file has 3.
    int records;
    std::string written;
  };
  // With one CR at its end, "[A]\nkey=1\n\r" is a single line holding two line feeds, so no line
  // is just [A] and nothing is added. The pattern "[AddLine]\n[A]\nx\r" is likewise one line and
  // asks for nothing. In the last case the length 16 is given because of the NUL, and it stops
  // before the literal's final LF: the third line has no end, and must be written back without
  // one.
  const std::vector<Case> cases = {
      {"LF INI file, CR LF pattern", "  [A]  \nkey=1 \n", "[AddLine]\r\n[A]\r\nx\r\n", 2,
       "  [A]  \nx\nkey=1 \n"},
      {"LF INI file, LF pattern", "[A]\nkey=1", "[AddLine]\n[A]\nx\n", 2, "[A]\nx\nkey=1"},
      {"CR LF INI file, LF pattern", "[A]\r\nkey=1\r\n", "[AddLine]\n[A]\nx", 2,
       "[A]\r\nx\r\nkey=1\r\n"},
      {"one CR keeps the DOS rules", "[A]\nkey=1\n\r", "[AddLine]\n[A]\nx\n", 1,
       "[A]\nkey=1\n\r\n"},
      {"a pattern with one CR keeps the DOS rules", "[A]\n", "[AddLine]\n[A]\nx\r", 1, "[A]\n"},
      {"an INI file with neither: as before", "[A]", "[AddLine]\n[A]\nx", 1, "[A]\r\nx\r\n"},
      {"a lone CR after a Ctrl-Z still counts", "[A]\nk=1\n\x1a\r", "", 1, "[A]\nk=1\n\r\n"},
      // Read by LF, a Ctrl-Z and a NUL are bytes like any: nothing is lost.
      {"a CR LF after a Ctrl-Z makes a mixed file", "[A]\nk=1\n\x1a\r\n", "", 3,
       "[A]\nk=1\n\x1a\r\n"},
      {"an LF file with NUL and Ctrl-Z", std::string("[A]\nk\0=1\n\x1ahidden\n", 16), "", 3,
       std::string("[A]\nk\0=1\n\x1ahidden\n", 16)},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", c.pattern);
    const RunResult run = Run({"a.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << c.name;
    EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", c.records)) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
    // A second run with nothing to do leaves the written file as it is.
    Write("p.pat", "");
    EXPECT_EQ(Run({"a.ini", "p.pat"}).exit_status, 0) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name << ": second run";
  }
}

// A file whose every CR comes right before an LF, with at least one LF
// alone, is cut at every LF; each line keeps its own end, and the lines a
// run adds take the end that most lines have, LF on a tie.
TEST_F(CliTest, MixedLineEndsAreCutAtEveryLineFeed) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    int records;
    std::string written;
  };
  // Added lines go by the majority: three CR LF against one LF give y=2 a CR LF, while one of each
  // gives LF. In the new section's case two CR LF outvote one LF, so "last" gets the CR LF it
  // lacked, and the section follows between two lines of one space. The deleted line still counts
  // among the 3 records.
  const std::vector<Case> cases = {
      {"LF lines and one CR LF line", "[a]\nk=1\r\n[net]\nx=1\n", "[AddLine]\n[net]\ny=2\n", 4,
       "[a]\nk=1\r\n[net]\ny=2\nx=1\n"},
      {"CR LF lines and one LF line", "[a]\r\nk=1\r\n[net]\nx=1\r\n", "[AddLine]\n[net]\ny=2\n", 4,
       "[a]\r\nk=1\r\n[net]\ny=2\r\nx=1\r\n"},
      {"as many of each: LF", "[a]\r\n[net]\n", "[AddLine]\n[net]\ny\n", 2, "[a]\r\n[net]\ny\n"},
      {"a mixed pattern file", "[a]\nk=1\n", "[AddLine]\r\n[a]\nv=1\r\n", 2, "[a]\nv=1\nk=1\n"},
      {"a last line without its end, then a new section", "[a]\r\nk=1\r\nz\nlast",
       "[AddSection]\n[n]\nq\n", 4, "[a]\r\nk=1\r\nz\nlast\r\n \r\n[n]\r\nq\r\n \r\n"},
      {"a line deleted, the others as they were", "  [a]  \r\n\tk=1 \nj=2\r\n",
       "[DeleteLine]\n[a]\nj=2\n", 3, "  [a]  \r\n\tk=1 \n"},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", c.pattern);
    const RunResult run = Run({"a.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << c.name;
    EXPECT_EQ(run.errors, "") << c.name;
    EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", c.records)) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
    // A second run with nothing to do does not write the file at all.
    Write("p.pat", "");
    // Taken after the first run and before the second. Equal bytes alone would not show that the
    // file was left unwritten; an equal stamp does.
    const FileStamp written = StampOf(Path("a.ini"));
    EXPECT_EQ(Run({"a.ini", "p.pat"}).exit_status, 0) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name << ": second run";
    EXPECT_EQ(StampOf(Path("a.ini")), written) << c.name << ": second run";
  }
}

TEST_F(CliTest, EnvironmentValueThatWouldBreakALine) {
  struct Case {
    const char* name;
    std::string ini;
    std::string value;
    int status;
  };
  // In an LF file, "a\nb" would turn v=a and b into two lines, and "a\rb" would bring in a lone
  // CR, which puts the whole file under the DOS rules at its next reading. In a CR LF file an LF
  // is just a byte within the line, so the same value passes.
  const std::vector<Case> cases = {
      {"LF in a value, LF INI file", "[A]\n", "a\nb", 5},
      {"LF in a value, CR LF INI file", "[A]\r\n", "a\nb", 0},
      {"CR in a value, LF INI file", "[A]\n", "a\rb", 5},
      {"Ctrl-Z in a value, LF INI file", "[A]\n", "a\x1a", 5},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", "[AddLine]\n[A]\nv=%V%\n");
    const RunResult run = Run({"a.ini", "p.pat"}, {"V=" + c.value});
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(run.console, ErrorReport(5)) << c.name;
      EXPECT_EQ(run.errors,
                "zoruzi: p.pat: line 3: the value of %V% holds a line end or a Ctrl-Z, which "
                "would break the line (error 5)\n")
          << c.name;
      EXPECT_EQ(Read("a.ini"), c.ini) << c.name;
    }
  }
}

TEST_F(CliTest, PatchesAndReportsInCapitals) {
  Write("sys.ini", "[Boot]\r\nshell=command.com\r\n\r\n[Network]\r\nTimeout=10\r\n");
  Write("normal.pat", "[AddLine]\r\n[Network]\r\nDir=%TEMP%\\x\r\n");
  // The variable is set as temp and asked for as %TEMP%, so the lookup must not depend on case.
  // The 5 records include the empty line.
  const RunResult run = Run({"sys.ini", "normal.pat"}, {"HOME=/root", "temp=C:\\TMP"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console, FinalReport("SYS.INI", "NORMAL.PAT", 5));
  EXPECT_EQ(Read("sys.ini"),
            "[Boot]\r\nshell=command.com\r\n\r\n[Network]\r\nDir=C:\\TMP\\x\r\nTimeout=10\r\n");
}

// The heading takes 31 characters and the name 60, together 91, so the report breaks the line
// before the name. The short P stays behind its heading.
TEST_F(CliTest, LongNameBeginsTheNextLine) {
  const std::string name(60, 'n');
  Write(name, "a\r\n");
  Write("p", "");
  const RunResult run = Run({name, "p"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console,
            "********************************** RIZUZOvora *********************************\r\n"
            "---- INI File to process ----> \r\n" +
                std::string(60, 'N') +
                "\r\n"
                "---- Pattern file used   ----> P\r\n" +
                kStars + "\r\n Records Processed =  1\r\n" + kStars + "\r\n");
}

TEST_F(CliTest, Limits) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    int status;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"1200 INI lines pass", Lines(1200), Lines(100), 0, FinalReport("A.INI", "P.PAT", 1200)},
      {"1201 INI lines are refused", Lines(1201), Lines(1), 1, kIniLimitReport},
      {"INI limit before a missing pattern", Lines(1201), "", 1, kIniLimitReport},
      {"101 pattern lines are refused", Lines(3), Lines(101), 1, kPatternLimitReport},
      // Line 1201 ends past the 64 MiB after which a file over its limit is
      // only counted: it still counts, and the file is not cut short there.
      {"1200 INI lines and a last line ending past 64 MiB are refused",
       Lines(1200) + std::string(68u << 20, '\0') + "x", Lines(1), 1, kIniLimitReport},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    std::vector<std::string> args = {"a.ini", "p.pat"};
    // An empty pattern in the table stands for a file that is not there, not for an empty file.
    if (c.pattern.empty()) {
      args[1] = "missing.pat";
    } else {
      Write("p.pat", c.pattern);
    }
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_EQ(run.console, c.console) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(Read("a.ini"), c.ini) << c.name << ": INI file untouched";
    }
  }
}

// How the command line is split into the two names, seen through the file
// that then cannot be found. The file faults themselves are the fault matrix
// of reliability_test.cc.
TEST_F(CliTest, CommandLineSplitNamesTheMissingFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string console;
    std::string errors;
  };
  const std::string ini = "  [A]  \r\nkey=1\n";
  // These results fit the arguments joined by one space and cut at the first: "a.ini  p.pat"
  // leaves " p.pat" with its leading space, and "a.ini p.pat x.txt" leaves "p.pat x.txt". With one
  // word there is no place to cut; it becomes the pattern's name and the INI name is a single
  // space.
  const std::vector<Case> cases = {
      {"one name only",
       {"a.ini"},
       "Unrecoverable error-- 53 \r\nFile not found:  \r\n",
       "zoruzi: two names are needed, the INI file and then the pattern file; \"a.ini\" was taken "
       "as the pattern file, leaving the INI file named \" \": no such file (error 53)\n"},
      {"two spaces between the names",
       {"a.ini", "", "p.pat"},
       "Unrecoverable error-- 53 \r\nFile not found:  p.pat\r\n",
       "zoruzi: \" p.pat\": no such file (error 53)\n"},
      {"three words",
       {"a.ini", "p.pat", "x.txt"},
       "Unrecoverable error-- 53 \r\nFile not found: p.pat x.txt\r\n",
       "zoruzi: p.pat x.txt: no such file (error 53)\n"},
      {"the name as typed, not in capitals",
       {"a.ini", "Nope.Pat"},
       "Unrecoverable error-- 53 \r\nFile not found: Nope.Pat\r\n",
       "zoruzi: Nope.Pat: no such file (error 53)\n"},
  };
  for (const Case& c : cases) {
    // Both files exist in every case, so error 53 can come only from how the names were split or
    // typed.
    Write("a.ini", ini);
    Write("p.pat", "");
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, 53) << c.name;
    EXPECT_EQ(run.console, c.console) << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(Read("a.ini"), ini) << c.name << ": INI file untouched";
    EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"a.ini", "p.pat"}))
        << c.name << ": no file left behind";
  }
}

TEST_F(CliTest, QuotedNameWithASpace) {
  MakeDirectory(Path("My Files"));
  Write("My Files/a.ini", "[A]\r\n");
  Write("p.pat", "[AddLine]\r\n[A]\r\nx\r\n");
  // With exactly two arguments the space inside the first is part of the name and does not end it.
  const RunResult run = Run({"My Files/a.ini", "p.pat"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console, FinalReport("MY FILES/A.INI", "P.PAT", 1));
  EXPECT_EQ(Read("My Files/a.ini"), "[A]\r\nx\r\n");
}

// Drive letters, backslashes and ".." parts, as Windows users type them.
TEST_F(CliTest, WindowsNames) {
  if (!kWindowsHost) GTEST_SKIP() << "backslashes are letters of a name on POSIX";
  std::string absolute = Path("a.ini");
  // The fixture's path may hold forward slashes; turned round, it is a name as typed at a Windows
  // prompt.
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  ASSERT_EQ(absolute[1], ':') << absolute;
  MakeDirectory(Path("sub"));
  Write("a.ini", "[A]\r\n");
  Write("p.pat", "[AddLine]\r\n[A]\r\nx\r\n");
  // Leads through sub and back, so sub has to exist and p.pat is the file beside a.ini. The report
  // must show the name as typed, in capitals, not the resolved one.
  const RunResult run = Run({absolute, "sub\\..\\p.pat"});
  EXPECT_EQ(run.exit_status, 0) << run.console;
  EXPECT_NE(run.console.find("SUB\\..\\P.PAT\r\n"), std::string::npos) << run.console;
  EXPECT_EQ(Read("a.ini"), "[A]\r\nx\r\n");
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"a.ini", "p.pat", "sub"}));
}

TEST_F(CliTest, PatternFromAPipe) {
  Write("a.ini", "[A]\r\n");
#ifdef _WIN32
  // A named pipe, written once the run opens it.
  const std::string name = "\\\\.\\pipe\\zoruzi-test-" + std::to_string(::GetCurrentProcessId());
  // The pipe is made before the run starts, so that its name is there when the binary opens it.
  HANDLE pipe = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  RunOptions options;
  options.working_directory = dir_.path();
  // Started without waiting: the test has to write the pattern while the binary runs, and a call
  // that returns only at the run's end would never get that far.
  const StartedRun started = StartBinary({"a.ini", name}, options);
  // Waits for the binary to open the pipe. If it did so before this call, the result is 0 with
  // ERROR_PIPE_CONNECTED, which is just as good.
  const BOOL connected = ::ConnectNamedPipe(pipe, nullptr);
  EXPECT_TRUE(connected != 0 || ::GetLastError() == ERROR_PIPE_CONNECTED);
  const std::string pattern = "[AddLine]\r\n[A]\r\nx\r\n";
  DWORD written = 0;
  // The flush that follows waits until the binary has read all the bytes, because closing the pipe
  // throws away what is unread. The close then marks the end of the pattern.
  EXPECT_NE(::WriteFile(pipe, pattern.data(), static_cast<DWORD>(pattern.size()), &written, nullptr),
            0);
  ::FlushFileBuffers(pipe);
  ::CloseHandle(pipe);
  EXPECT_EQ(WaitBinary(started).exit_status, 0);
#else
  // popen runs sh, which need not know <( ), so bash is called for it; the binary is then given a
  // name that stands for the pipe. The doubled backslashes reach printf as \r and \n, and env -i
  // clears the environment.
  const std::string command = "cd '" + dir_.path() +
                              "' && env -i bash -c \"'" ZORUZI_BINARY
                              "' a.ini <(printf '[AddLine]\\r\\n[A]\\r\\nx\\r\\n')\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string console;
  char buffer[512];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
    console.append(buffer, got);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  // Only the record line is looked for, because the report also shows the pipe's name, which the
  // test does not choose.
  EXPECT_NE(console.find(" Records Processed =  1\r\n"), std::string::npos) << console;
#endif
  EXPECT_EQ(Read("a.ini"), "[A]\r\nx\r\n");
}

TEST_F(CliTest, SymlinkStaysALinkAndItsTargetIsReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links on Windows need a privilege or developer mode";
#else
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  Write("real/sys.ini", "[A]\r\n");
  ASSERT_EQ(::symlink("real/sys.ini", Path("link.ini").c_str()), 0);
  Write("p.pat", "[AddLine]\r\n[A]\r\nx\r\n");
  const RunResult run = Run({"link.ini", "p.pat"});
  EXPECT_EQ(run.exit_status, 0) << run.console;
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and always see a plain file.
  ASSERT_EQ(::lstat(Path("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(Read("real/sys.ini"), "[A]\r\nx\r\n");
  // Nothing else may be left beside the target, in the directory where its bytes were replaced.
  EXPECT_EQ(ListDirectory(Path("real")), std::vector<std::string>{"sys.ini"});
#endif
}

// The mode on POSIX; on Windows the attributes, as SYSTEM.INI often has
// the hidden and system attributes.
TEST_F(CliTest, ModeIsKeptAndNoTemporaryFileRemains) {
  Write("a.ini", "[A]\r\n");
#ifdef _WIN32
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_NE(::SetFileAttributesA(Path("a.ini").c_str(), kept), 0);
#else
  // A mode that new files seldom get by default, so a replacement made without copying the mode
  // would show.
  ASSERT_EQ(::chmod(Path("a.ini").c_str(), 0640), 0);
#endif
  Write("p.pat", "[AddLine]\r\n[A]\r\nx\r\n");
  const RunResult run = Run({"a.ini", "p.pat"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Read("a.ini"), "[A]\r\nx\r\n");
#ifdef _WIN32
  // The masked attribute can come from the settings of the folder or disk, not from the run, so it
  // is left out of the comparison.
  EXPECT_EQ(::GetFileAttributesA(Path("a.ini").c_str()) & ~FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
            kept);
#else
  struct stat st {};
  ASSERT_EQ(::stat(Path("a.ini").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

TEST_F(CliTest, WriteFailureUnderAFileSizeLimitKeepsTheOldBytes) {
  if (kWindowsHost) GTEST_SKIP() << "Windows has no file-size limit for a process";
  const std::string ini = "[A]\r\n" + Lines(100, std::string(100, 'v'));
  Write("a.ini", ini);
  Write("p.pat", "[AddLine]\r\n[A]\r\nx\r\n");
  // Calls RunBinary directly, since Run takes only arguments and an environment and has no way to
  // set the limit. The file's 100 lines of 100 letters come to over 10000 bytes, well past 4096.
  RunOptions options;
  options.working_directory = dir_.path();
  options.file_size_limit = 4096;
  const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. The binary must
  // instead see the write fail, report error 61, and leave neither a changed INI file nor a partly
  // written one beside it.
  EXPECT_EQ(run.signal, 0) << "not killed by the limit";
  EXPECT_EQ(run.exit_status, 61);
  EXPECT_EQ(run.console, "Unrecoverable error-- 61 \r\n");
  EXPECT_EQ(Read("a.ini"), ini);
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

}  // namespace
}  // namespace zoruzi::testing
