// End-to-end runs of the real binary for the reports a script reads: the
// lines of --verbose, the object of --json (read back with a real JSON
// parser), and --quiet.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

using Json = nlohmann::json;

// The worked example of the dispatcher, with references and every directive.
const std::string kIni =
    "[Boot]\r\nshell=command.com\r\n\r\n[Network]\r\nTimeout=10\r\nOld=1\r\n\r\n"
    "[Legacy]\r\nMode=2\r\n";
const std::string kPattern =
    "; patch for the network section\r\n[AddLine] add the time-out\r\n[Network]\r\n"
    "Timeout=30\r\nOwner=%USER%\r\n[DeleteLine]\r\n[Network]\r\nOld=1\r\n[DeleteSection]\r\n"
    "[Legacy]\r\n[AddSection]\r\n[Paths]\r\nTemp=%TMPDIR%\r\nHome=%HOM%\r\n[AddLine]\r\n[Nope]\r\n"
    "x=1\r\n";
// Added lines go straight after the section line, so Timeout=30 and Owner come before the old
// Timeout=10, which stays. The empty line once stood before [Legacy]; the lines holding one space
// come with the added [Paths] section.
const std::string kWritten =
    "[Boot]\r\nshell=command.com\r\n\r\n[Network]\r\nTimeout=30\r\nOwner=alice\r\nTimeout=10\r\n"
    "\r\n \r\n[Paths]\r\nTemp=%TMPDIR%\r\nHome=/home/alice\r\n \r\n";
// USERNAME comes first and begins with USER, so %USER% gives alice only if an exact name wins over
// an earlier prefix match.
const std::vector<std::string> kEnv = {"USERNAME=runner", "HOME=/home/alice", "USER=alice"};

// The directory lasts for one whole test, not one run, so files left by a run are seen by the
// next. Tests therefore write sys.ini again wherever an earlier run may have patched it.
class RunReportsTest : public DirectoryTest {
 protected:
  // The default is the whole environment the binary gets, so results do not depend on the
  // variables of the host.
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env = kEnv) {
    return RunHere(args, std::move(env));
  }

  // Parses the console as the one JSON object it must be: one line, ending
  // in a line feed, that a strict parser takes whole.
  static Json ParseConsole(const RunResult& run, const std::string& name) {
    // Needed beside the next check: on an empty console find gives npos and size() - 1 wraps round
    // to the same value, so that comparison alone would pass.
    EXPECT_FALSE(run.console.empty()) << name;
    EXPECT_EQ(run.console.find('\n'), run.console.size() - 1) << name << ": one line";
    Json parsed;
    try {
      // parse throws on malformed input, on anything but white space after the value, and on
      // strings that are not UTF-8. The catch turns that into a failure that shows the console,
      // and parsed stays null, so the object check fails as well.
      parsed = Json::parse(run.console);
    } catch (const Json::exception& e) {
      ADD_FAILURE() << name << ": not JSON: " << e.what() << "\n" << run.console;
    }
    EXPECT_TRUE(parsed.is_object()) << name;
    return parsed;
  }
};

TEST_F(RunReportsTest, VerboseSaysWhatEachReferenceAndDirectiveDid) {
  Write("sys.ini", kIni);
  Write("normal.pat", kPattern);
  const RunResult run = Run({"-v", "sys.ini", "normal.pat"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console, FinalReport("SYS.INI", "NORMAL.PAT", 9)) << "the report as without -v";
  EXPECT_EQ(run.errors,
            "normal.pat:5: %USER%: the variable USER\n"
            "normal.pat:13: %TMPDIR%: no variable answers; left as written\n"
            "normal.pat:14: %HOM%: no variable is named HOM; by prefix, HOME\n"
            "normal.pat:2: [AddLine] [Network]: found at line 4; 2 lines added\n"
            "normal.pat:6: [DeleteLine] [Network]: found at line 4; 1 line deleted\n"
            "normal.pat:9: [DeleteSection] [Legacy]: found at line 9; 2 lines deleted\n"
            "normal.pat:11: [AddSection] [Paths]: not found; 5 lines added\n"
            "normal.pat:15: [AddLine] [Nope]: not found; nothing changed\n");
  EXPECT_EQ(Read("sys.ini"), kWritten);

  // A [DeleteSection] whose section line names nothing says which line of
  // its block did; a failure's reason comes after the record.
  Write("sys.ini", kIni);
  // The lone % is on the last line, yet no directive record is expected before the reason: the run
  // fails before the first directive is applied.
  Write("p.pat", "[DeleteSection]\r\n[Gone]\r\n[Legacy]\r\n[AddLine]\r\n[Boot]\r\nx=%\r\n");
  const RunResult failed = Run({"--verbose", "sys.ini", "p.pat"});
  EXPECT_EQ(failed.exit_status, 5);
  EXPECT_EQ(failed.errors,
            "zoruzi: p.pat: line 6: a lone % (no second % closes the name) (error 5)\n");
  Write("p.pat", "[DeleteSection]\r\n[Gone]\r\n[Legacy]\r\n[AddLine]\r\n[Bot]\r\nx=1\r\n");
  const RunResult strict = Run({"--verbose", "--strict", "sys.ini", "p.pat"});
  EXPECT_EQ(strict.exit_status, 4);
  EXPECT_EQ(strict.errors,
            "p.pat:1: [DeleteSection] [Gone]: not found; nothing changed\n"
            "p.pat:4: [AddLine] [Bot]: not found; nothing changed\n"
            "zoruzi: p.pat: line 5: no line of sys.ini is [Bot], so [AddLine] has no section to "
            "work on (--strict)\n");
  const RunResult loose = Run({"-v", "-n", "sys.ini", "p.pat"});
  EXPECT_EQ(loose.errors,
            "p.pat:1: [DeleteSection] [Gone]: not found; pattern line 3 found at line 8; 2 lines "
            "deleted\n"
            "p.pat:4: [AddLine] [Bot]: not found; nothing changed\n");
  // Holds for all three runs above: two failed and the last was a dry run.
  EXPECT_EQ(Read("sys.ini"), kIni);
}

TEST_F(RunReportsTest, JsonOfASuccessfulRun) {
  // Both passes expect the same references and steps; only "written", "backup" and the files on
  // disk differ.
  for (const bool dry_run : {false, true}) {
    const std::string name = dry_run ? "dry run" : "run";
    Write("sys.ini", kIni);
    Write("normal.pat", kPattern);
    std::vector<std::string> args = {"--json", "-b", "sys.ini", "normal.pat"};
    if (dry_run) args.insert(args.begin(), "-n");
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, 0) << name;
    EXPECT_EQ(run.errors, "") << name;
    const Json report = ParseConsole(run, name);
    EXPECT_EQ(report["ini_file"], "sys.ini") << name;
    EXPECT_EQ(report["pattern_file"], "normal.pat") << name;
    // 9 is the line count of kIni before the run; kWritten has 13 lines.
    EXPECT_EQ(report["records_processed"], 9) << name;
    EXPECT_EQ(report["changed"], true) << name;
    EXPECT_EQ(report["written"], !dry_run) << name;
    // Both branches are made Json so that the conditional has one type, with null standing for no
    // backup.
    EXPECT_EQ(report["backup"], dry_run ? Json(nullptr) : Json("sys.ini.bak")) << name;
    EXPECT_EQ(report["exit_status"], 0) << name;
    EXPECT_TRUE(report["error"].is_null()) << name;
    EXPECT_FALSE(report.contains("diff")) << name << ": only when asked for";
    // Comparing parsed values ignores the order of keys and the spacing, so only the content is
    // fixed here.
    EXPECT_EQ(report["references"],
              Json::parse(R"([{"line":5,"name":"USER","match":"exact","variable":"USER"},
                              {"line":13,"name":"TMPDIR","match":"none","variable":null},
                              {"line":14,"name":"HOM","match":"prefix","variable":"HOME"}])"))
        << name;
    // "found_by" is the pattern line whose text matched, such as 3 for the first [Network], and
    // "found_at" the INI line it matched. Both are null when the section was not found, even for
    // [AddSection], which then adds its 5 lines.
    EXPECT_EQ(report["steps"], Json::parse(R"([
        {"line":2,"step":"[AddLine]","section":"[Network]","found_at":4,"found_by":3,
         "added":2,"deleted":0},
        {"line":6,"step":"[DeleteLine]","section":"[Network]","found_at":4,"found_by":7,
         "added":0,"deleted":1},
        {"line":9,"step":"[DeleteSection]","section":"[Legacy]","found_at":9,"found_by":10,
         "added":0,"deleted":2},
        {"line":11,"step":"[AddSection]","section":"[Paths]","found_at":null,"found_by":null,
         "added":5,"deleted":0},
        {"line":15,"step":"[AddLine]","section":"[Nope]","found_at":null,"found_by":null,
         "added":0,"deleted":0}])"))
        << name;
    EXPECT_EQ(Read("sys.ini"), dry_run ? kIni : kWritten) << name;
    EXPECT_EQ(Read("sys.ini.bak"), dry_run ? "" : kIni) << name;
    // Otherwise the backup of the first pass would still be there for the dry run's check, which
    // expects none.
    RemoveFile(dir_ / "sys.ini.bak");
  }

  // Nothing to do: not changed, not written, no backup.
  Write("sys.ini", kIni);
  // [Network] exists but has no line gone=1, so the directive finds its section and still deletes
  // nothing.
  Write("p.pat", "[DeleteLine]\r\n[Network]\r\ngone=1\r\n");
  const Json same = ParseConsole(Run({"--json", "-b", "sys.ini", "p.pat"}), "no change");
  EXPECT_EQ(same["changed"], false);
  EXPECT_EQ(same["written"], false);
  EXPECT_TRUE(same["backup"].is_null());
  EXPECT_FALSE(FileExists(dir_ / "sys.ini.bak"));
}

TEST_F(RunReportsTest, JsonHoldsTheDiffAsPrinted) {
  Write("sys.ini", kIni);
  Write("normal.pat", kPattern);
  // With -n this run leaves sys.ini as it was, so the JSON run below starts from the same text and
  // must give the same diff.
  const RunResult plain = Run({"-n", "--diff", "sys.ini", "normal.pat"});
  const std::string report = FinalReport("SYS.INI", "NORMAL.PAT", 9);
  // Stops the test if the report is not in front, since the substr below takes all that follows it
  // as the diff.
  ASSERT_EQ(plain.console.substr(0, report.size()), report);
  const std::string diff = plain.console.substr(report.size());
  ASSERT_FALSE(diff.empty());
  const Json json = ParseConsole(Run({"-n", "--diff", "--json", "sys.ini", "normal.pat"}), "diff");
  EXPECT_EQ(json["diff"], diff);
  // Feeds the diff from the JSON string to patch: line ends must survive the escaping for kIni to
  // become kWritten.
  EXPECT_EQ(ApplyWithPatch(dir_.path(), kIni, json["diff"].get<std::string>()), kWritten);
  Write("p.pat", "[DeleteLine]\r\n[Network]\r\ngone=1\r\n");
  // When asked for but with nothing changed, the diff is an empty string, not a missing key.
  EXPECT_EQ(ParseConsole(Run({"--diff", "--json", "sys.ini", "p.pat"}), "empty")["diff"], "");
}

// A failure prints the object too: its status, and what the reason on
// standard error says, in fields; the INI file keeps its bytes.
TEST_F(RunReportsTest, JsonOfFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string pattern;
    int status;
    Json error;  // "reason" checked when not null
    std::string errors;
  };
  // Each braced list of pairs that start with a string becomes a JSON object. "number" is set just
  // where the message ends in "(error N)", and there equals the exit status; the other cases have
  // a status but a null number.
  const std::vector<Case> cases = {
      {"a lone %", {"--json", "a.ini", "p.pat"}, "[AddLine]\r\n[A]\r\nx=%\r\n", 5,
       {{"number", 5},
        {"reason", "a lone % (no second % closes the name)"},
        {"file", "p.pat"},
        {"line", 3}},
       "zoruzi: p.pat: line 3: a lone % (no second % closes the name) (error 5)\n"},
      {"no pattern file", {"--json", "a.ini", "none.pat"}, "", 53,
       {{"number", 53}, {"reason", "no such file"}, {"file", "none.pat"}, {"line", nullptr}},
       "zoruzi: none.pat: no such file (error 53)\n"},
      {"pattern over its limit", {"--json", "a.ini", "p.pat"}, Lines(101), 1,
       {{"number", nullptr},
        {"reason", "has 101 lines; at most 100 (raise it with --max-pattern-lines=N)"},
        {"file", "p.pat"},
        {"line", nullptr}},
       "zoruzi: p.pat has 101 lines; at most 100 (raise it with --max-pattern-lines=N)\n"},
      {"strict", {"--json", "--strict", "a.ini", "p.pat"}, "[AddLine]\r\n[B]\r\nx=1\r\n", 4,
       {{"number", nullptr},
        {"reason", "no line of a.ini is [B], so [AddLine] has no section to work on (--strict)"},
        {"file", "p.pat"},
        {"line", 2}},
       "zoruzi: p.pat: line 2: no line of a.ini is [B], so [AddLine] has no section to work on "
       "(--strict)\n"},
      {"bad option", {"--json", "-x", "a.ini", "p.pat"}, "", 2,
       {{"number", nullptr}, {"reason", "unknown option -x"}, {"file", nullptr}, {"line", nullptr}},
       "zoruzi: unknown option -x\n"},
  };
  for (const Case& c : cases) {
    Write("a.ini", "[A]\r\n");
    // Cases with an empty pattern must run without a p.pat, not with the one left by the case
    // before.
    RemoveFile(dir_ / "p.pat");
    if (!c.pattern.empty()) Write("p.pat", c.pattern);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    const Json report = ParseConsole(run, c.name);
    EXPECT_EQ(report["exit_status"], c.status) << c.name;
    // Compares the whole object, so a missing or additional key fails as well.
    EXPECT_EQ(report["error"], c.error) << c.name;
    EXPECT_EQ(report["changed"], false) << c.name;
    EXPECT_EQ(report["written"], false) << c.name;
    EXPECT_EQ(Read("a.ini"), "[A]\r\n") << c.name;
  }
}

// Names and lines are bytes; the object stays valid JSON whatever they hold
// (bytes that are not UTF-8 become U+FFFD), and quotes and control bytes
// are escaped.
TEST_F(RunReportsTest, JsonOfAnyBytes) {
  Write("a.ini", "[A \"q\"\t\x01]\r\n");
  // \xff and \xfe can never occur in UTF-8, while \xc3\xa9 is a valid two-byte character that must
  // come through unchanged.
  Write("p.pat", "[AddLine]\r\n[A \"q\"\t\x01]\r\nk=\xff\xfe\r\n[DeleteSection]\r\n[Caf\xc3\xa9]\r\n");
  const Json report = ParseConsole(Run({"--json", "--diff", "a.ini", "p.pat"}), "bytes");
  // Must be an ASSERT: indexing a const JSON array past its end is undefined.
  ASSERT_EQ(report["steps"].size(), 2u);
  EXPECT_EQ(report["steps"][0]["section"], "[A \"q\"\t\x01]");
  EXPECT_EQ(report["steps"][1]["section"], "[Caf\xc3\xa9]");
  // Each of the two bad bytes gives its own U+FFFD, which is EF BF BD in UTF-8, hence the sequence
  // twice.
  EXPECT_NE(report["diff"].get<std::string>().find("+k=\xef\xbf\xbd\xef\xbf\xbd"),
            std::string::npos);
}

TEST_F(RunReportsTest, QuietPrintsNoReport) {
  Write("sys.ini", kIni);
  Write("normal.pat", kPattern);
  const RunResult run = Run({"-q", "sys.ini", "normal.pat"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Read("sys.ini"), kWritten);

  // Asked for, the diff is still printed; a failure keeps its reason.
  Write("sys.ini", kIni);
  const RunResult diff = Run({"-q", "-n", "--diff", "sys.ini", "normal.pat"});
  EXPECT_EQ(diff.exit_status, 0);
  // The diff header must be the very first bytes, which shows that no report was printed before
  // it.
  EXPECT_EQ(diff.console.substr(0, 4), "--- ");
  // No directive comes before this line, yet its lone % still fails the run.
  Write("p.pat", "x=%\r\n");
  const RunResult failed = Run({"--quiet", "sys.ini", "p.pat"});
  EXPECT_EQ(failed.exit_status, 5);
  EXPECT_EQ(failed.console, "");
  EXPECT_EQ(failed.errors,
            "zoruzi: p.pat: line 1: a lone % (no second % closes the name) (error 5)\n");
  // Covers both the dry run and the failed run since the file was last written.
  EXPECT_EQ(Read("sys.ini"), kIni);
}

}  // namespace
}  // namespace zoruzi::testing
