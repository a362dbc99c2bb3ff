// End-to-end runs of pattern files on INI files as Linux keeps them (LF
// lines, or LF and CR LF lines mixed) beside the same lines as a DOS file
// (CR LF): what the binary writes, prints and leaves alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

class LinuxFilesTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunHere(args, {}); }
};

struct FileKind {
  const char* name;
  std::string end;    // the line end of every line but the first
  std::string first;  // the first line's
};

const std::vector<FileKind> kKinds = {
    {"CR LF", "\r\n", "\r\n"}, {"LF", "\n", "\n"}, {"mixed", "\n", "\r\n"}};

std::string Text(const FileKind& kind, const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i == 0 ? kind.first : kind.end);
  return out;
}

// [DeleteSection] + [AddSection] of one section: the file converges at the
// first run, so the second leaves it unwritten (its inode and time stamp),
// and -v tells what each step did.
TEST_F(LinuxFilesTest, ReplaceIdiomRunTwiceWritesOnce) {
  struct Round {
    int records;
    int deleted;  // by [DeleteSection]: the second run deletes the separator too
  };
  const std::string pattern = "[DeleteSection]\n[b]\n[AddSection]\n[b]\nx=1\n";
  for (const FileKind& kind : kKinds) {
    Write("a.ini", Text(kind, {"[a]", "k=1", "[b]", "x=1"}));
    Write("p.pat", pattern);
    const std::string written = Text(kind, {"[a]", "k=1", "[b]", "x=1", " "});
    for (const Round& r : {Round{4, 2}, Round{5, 3}}) {
      const std::string what = std::string(kind.name) + ", run " + (r.records == 4 ? "1" : "2");
      const FileStamp before = StampOf(Path("a.ini"));
      const RunResult run = Run({"-v", "a.ini", "p.pat"});
      EXPECT_EQ(run.exit_status, 0) << what << run.errors;
      EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", r.records)) << what;
      EXPECT_EQ(run.errors, "p.pat:1: [DeleteSection] [b]: found at line 3; " +
                                std::to_string(r.deleted) +
                                " lines deleted\n"
                                "p.pat:3: [AddSection] [b]: not found; 3 lines added\n")
          << what;
      EXPECT_EQ(Read("a.ini"), written) << what;
      if (r.records == 5) {
        EXPECT_EQ(StampOf(Path("a.ini")), before) << what << ": the second run writes nothing";
      }
    }
  }
}

// php.ini's [PHP] has a blank line and comments between its header and its
// keys: [DeleteLine] finds the key in a file read by LF, and a DOS file keeps
// the DOS rule (an empty line ends the section), byte for byte.
TEST_F(LinuxFilesTest, DeleteLineLooksPastBlankLinesInAFileReadByLf) {
  const std::vector<std::string> ini = {"[PHP]",
                                        "",
                                        "; Maximum amount of memory",
                                        "memory_limit = 128M",
                                        "",
                                        "[CLI Server]",
                                        "memory_limit = 128M"};
  const std::string pattern =
      "[DeleteLine]\n[PHP]\nmemory_limit = 128M\n\n[AddLine]\n[PHP]\nmemory_limit = 256M\n";
  for (const FileKind& kind : kKinds) {
    const bool dos = std::string(kind.name) == "CR LF";
    Write("php.ini", Text(kind, ini));
    Write("p.pat", pattern);
    const RunResult run = Run({"-v", "php.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << kind.name << run.errors;
    EXPECT_EQ(run.console, FinalReport("PHP.INI", "P.PAT", 7)) << kind.name;
    EXPECT_EQ(run.errors, std::string("p.pat:1: [DeleteLine] [PHP]: found at line 1; ") +
                              (dos ? "nothing changed\n" : "1 line deleted\n") +
                              "p.pat:5: [AddLine] [PHP]: found at line 1; 1 line added\n")
        << kind.name;
    std::vector<std::string> written = {"[PHP]", "memory_limit = 256M", "",
                                        "; Maximum amount of memory"};
    if (dos) written.push_back("memory_limit = 128M");
    written.insert(written.end(), {"", "[CLI Server]", "memory_limit = 128M"});
    EXPECT_EQ(Read("php.ini"), Text(kind, written)) << kind.name;
  }
}

// A Ctrl-Z or a NUL at the start, in the middle or at the end of a file read
// by LF is a byte like any: nothing after it is lost, and it is written back
// as it was. A DOS file keeps the DOS rules byte for byte: the NUL is
// dropped and the Ctrl-Z ends the file.
TEST_F(LinuxFilesTest, CtrlZAndNulAreBytesOfAFileReadByLf) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string ini;
    int records;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"LF, Ctrl-Z at the start", "\x1a[s]\nk=v\n[t]\nx=1\n", 4, "\x1a[s]\nk=v\n[t]\nx=2\nx=1\n"},
      {"LF, Ctrl-Z in the middle", "[s]\nk=v\n\x1a\n[t]\nx=1\n", 5,
       "[s]\nk=v\n\x1a\n[t]\nx=2\nx=1\n"},
      {"LF, Ctrl-Z at the end", "[s]\nk=v\n[t]\nx=1\n\x1a", 5, "[s]\nk=v\n[t]\nx=2\nx=1\n\x1a"},
      {"LF, NUL at the start", "\0[s]\nk=v\n[t]\nx=1\n"s, 4, "\0[s]\nk=v\n[t]\nx=2\nx=1\n"s},
      {"LF, NUL in the middle", "[s]\nk=\0v\n[t]\nx=1\n"s, 4, "[s]\nk=\0v\n[t]\nx=2\nx=1\n"s},
      {"LF, NUL at the end", "[s]\nk=v\n[t]\nx=1\n\0"s, 5, "[s]\nk=v\n[t]\nx=2\nx=1\n\0"s},
      {"mixed, Ctrl-Z in the middle", "[s]\r\nk=v\n\x1a\n[t]\nx=1\n", 5,
       "[s]\r\nk=v\n\x1a\n[t]\nx=2\nx=1\n"},
      {"mixed, NUL in the middle", "[s]\r\nk=\0v\n[t]\nx=1\n"s, 4,
       "[s]\r\nk=\0v\n[t]\nx=2\nx=1\n"s},
      {"CR LF, Ctrl-Z at the start", "\x1a[s]\r\nk=v\r\n[t]\r\nx=1\r\n", 0, ""},
      {"CR LF, Ctrl-Z in the middle", "[s]\r\nk=v\r\n\x1a\r\n[t]\r\nx=1\r\n", 2, "[s]\r\nk=v\r\n"},
      {"CR LF, Ctrl-Z at the end", "[s]\r\nk=v\r\n[t]\r\nx=1\r\n\x1a", 4,
       "[s]\r\nk=v\r\n[t]\r\nx=2\r\nx=1\r\n"},
      {"CR LF, NUL at the start", "\0[s]\r\nk=v\r\n[t]\r\nx=1\r\n"s, 4,
       "[s]\r\nk=v\r\n[t]\r\nx=2\r\nx=1\r\n"},
      {"CR LF, NUL in the middle", "[s]\r\nk=\0v\r\n[t]\r\nx=1\r\n"s, 4,
       "[s]\r\nk=v\r\n[t]\r\nx=2\r\nx=1\r\n"},
      {"CR LF, NUL at the end", "[s]\r\nk=v\r\n[t]\r\nx=1\r\n\0"s, 5,
       "[s]\r\nk=v\r\n[t]\r\nx=2\r\nx=1\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", "[AddLine]\n[t]\nx=2\n");
    const RunResult run = Run({"a.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << c.name << run.errors;
    EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", c.records)) << c.name;
    EXPECT_EQ(run.errors, "") << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
  }
}

// A pattern read by LF keeps its Ctrl-Z and NUL bytes too: the lines after
// a Ctrl-Z still run, and a line holding either goes into a file read by LF
// as it is. Headed for a DOS file, whose next reading would drop the NUL or
// end the file at the Ctrl-Z, such a line fails the run with 5: nothing is
// written, and standard error names the pattern line.
TEST_F(LinuxFilesTest, CtrlZAndNulInAPatternReadByLf) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    int status;
    std::string written;  // the file after the run
    std::string errors;
  };
  const std::string lf = "[t]\nx=1\n";
  const std::string dos = "[t]\r\nx=1\r\n";
  const std::string nul_cause =
      "holds a NUL byte, which the next reading of the DOS file a.ini would drop (error 5)\n";
  const std::string ctrl_z_cause =
      "holds a Ctrl-Z, at which the next reading of the DOS file a.ini would end it (error 5)\n";
  const std::vector<Case> cases = {
      {"LF file, the blocks after a Ctrl-Z line run", lf,
       "[AddLine]\n[t]\na=1\n\n\x1a\n[AddLine]\n[t]\nb=2\n", 0, "[t]\nb=2\na=1\nx=1\n", ""},
      {"LF file, a NUL kept in the line added", lf, "[AddLine]\n[t]\na=\0\n"s, 0,
       "[t]\na=\0\nx=1\n"s, ""},
      {"LF file, a Ctrl-Z kept in a section added", lf, "[AddSection]\n[u]\n\x1a=1\n", 0,
       lf + " \n[u]\n\x1a=1\n \n", ""},
      {"LF file, a NUL statement deletes its own line", "[t]\nx=\0\ny=1\n"s,
       "[DeleteLine]\n[t]\nX=\0\n"s, 0, "[t]\ny=1\n", ""},
      {"DOS file, a NUL at the start of a line added", dos, "[AddLine]\n[t]\n\0a=1\n"s, 5, dos,
       "zoruzi: p.pat: line 3: " + nul_cause},
      {"DOS file, a Ctrl-Z in the middle of a line added", dos, "[AddLine]\n[t]\na=\x1a\x31\n", 5,
       dos, "zoruzi: p.pat: line 3: " + ctrl_z_cause},
      {"DOS file, a Ctrl-Z at the end of a header added", dos, "[AddSection]\n[u]\x1a\nb=1\n", 5,
       dos, "zoruzi: p.pat: line 2: " + ctrl_z_cause},
      {"DOS file, a NUL only compared is no harm", dos, "[DeleteLine]\n[t]\nx=1\0\n"s, 0, dos, ""},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", c.pattern);
    const FileStamp before = StampOf(Path("a.ini"));
    const RunResult run = Run({"a.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    const int records = static_cast<int>(std::count(c.ini.begin(), c.ini.end(), '\n'));
    EXPECT_EQ(run.console, c.status == 0 ? FinalReport("A.INI", "P.PAT", records) : ErrorReport(5))
        << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(StampOf(Path("a.ini")), before) << c.name << ": not written";
    }
  }
}

// The JSON report of such a refusal names the pattern line and says that
// nothing changed; the steps before it are recorded, the one refused is not.
TEST_F(LinuxFilesTest, RefusedPatternLineInTheJsonReport) {
  Write("a.ini", "[t]\r\nx=1\r\n");
  Write("p.pat", std::string("[DeleteLine]\n[t]\nx=1\n[AddLine]\n[t]\na=\0\n", 39));
  const RunResult run = Run({"--json", "a.ini", "p.pat"});
  EXPECT_EQ(run.exit_status, 5);
  const nlohmann::json report = nlohmann::json::parse(run.console);
  EXPECT_EQ(report["changed"], false);
  EXPECT_EQ(report["written"], false);
  EXPECT_EQ(report["exit_status"], 5);
  EXPECT_EQ(report["error"],
            nlohmann::json::parse(R"({"number": 5, "file": "p.pat", "line": 6, "reason":
              "holds a NUL byte, which the next reading of the DOS file a.ini would drop"})"));
  ASSERT_EQ(report["steps"].size(), 1u) << run.console;
  EXPECT_EQ(report["steps"][0]["step"], "[DeleteLine]");
  EXPECT_EQ(report["steps"][0]["deleted"], 1);
  EXPECT_EQ(Read("a.ini"), "[t]\r\nx=1\r\n");
}

// The DOS limits, 1,200 INI lines and 100 pattern lines, hold for a file
// read by the DOS rules; a file read by LF has none short of 10,000,000
// lines. The options set either limit for any file, lowering or raising it.
TEST_F(LinuxFilesTest, DosLimitsHoldForDosFilesOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool refused_at_1200, refused_at_1201;
  };
  struct Kind {
    const char* name;
    std::string end;
  };
  const std::vector<Kind> kinds = {{"CR LF", "\r\n"}, {"LF", "\n"}};
  for (const Kind& kind : kinds) {
    const bool dos = kind.end == "\r\n";
    const std::vector<Case> cases = {
        {"the default", {}, false, dos},
        {"lowered", {"--max-ini-lines=1000"}, true, true},
        {"raised", {"--max-ini-lines", "1201"}, false, false},
    };
    for (const Case& c : cases) {
      for (const int lines : {1200, 1201}) {
        const std::string what =
            std::string(kind.name) + ", " + c.name + ", " + std::to_string(lines) + " lines";
        std::string ini = "[A]" + kind.end;
        for (int i = 1; i < lines; ++i) ini += "k=v" + kind.end;
        Write("a.ini", ini);
        Write("p.pat", "[AddLine]\n[A]\nx=1\n");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.ini", "p.pat"});
        const RunResult run = Run(args);
        const bool refused = lines == 1200 ? c.refused_at_1200 : c.refused_at_1201;
        const std::string limit = c.options.empty() ? (dos ? "1200" : "") : c.options.back();
        if (refused) {
          const std::string most = limit.substr(limit.find('=') + 1);
          EXPECT_EQ(run.exit_status, 1) << what;
          EXPECT_EQ(run.errors,
                    "zoruzi: a.ini has " + std::string(lines == 1200 ? "1,200" : "1,201") +
                        " lines; at most " + most + " (raise it with --max-ini-lines=N)\n")
              << what;
          EXPECT_EQ(Read("a.ini"), ini) << what << ": untouched";
        } else {
          EXPECT_EQ(run.exit_status, 0) << what << run.errors;
          EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", lines)) << what;
          EXPECT_EQ(Read("a.ini"),
                    "[A]" + kind.end + "x=1" + kind.end + ini.substr(3 + kind.end.size()))
              << what;
        }
      }
    }
  }
}

TEST_F(LinuxFilesTest, DosPatternLimitHoldsForDosPatternsOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool refused_at_100, refused_at_101;
  };
  for (const std::string end : {"\r\n", "\n"}) {
    const bool dos = end == "\r\n";
    const std::vector<Case> cases = {
        {"the default", {}, false, dos},
        {"lowered", {"--max-pattern-lines=50"}, true, true},
        {"raised", {"--max-pattern-lines=101"}, false, false},
    };
    for (const Case& c : cases) {
      for (const int lines : {100, 101}) {
        const std::string what =
            std::string(dos ? "CR LF" : "LF") + ", " + c.name + ", " + std::to_string(lines);
        std::string pattern = "[AddLine]" + end + "[A]" + end;
        for (int i = 2; i < lines; ++i) pattern += "x=1" + end;
        Write("a.ini", "[A]\nk=v\n");
        Write("p.pat", pattern);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.ini", "p.pat"});
        const RunResult run = Run(args);
        const bool refused = lines == 100 ? c.refused_at_100 : c.refused_at_101;
        if (refused) {
          const std::string most =
              c.options.empty() ? "100" : c.options.back().substr(c.options.back().find('=') + 1);
          EXPECT_EQ(run.exit_status, 1) << what;
          EXPECT_EQ(run.errors, "zoruzi: p.pat has " + std::to_string(lines) + " lines; at most " +
                                    most + " (raise it with --max-pattern-lines=N)\n")
              << what;
          EXPECT_EQ(Read("a.ini"), "[A]\nk=v\n") << what << ": untouched";
        } else {
          EXPECT_EQ(run.exit_status, 0) << what << run.errors;
          std::string written = "[A]\n";
          for (int i = 2; i < lines; ++i) written += "x=1\n";
          EXPECT_EQ(Read("a.ini"), written + "k=v\n") << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zoruzi::testing
