// End-to-end runs of the real binary for what a pattern writer relies on:
// the variable a reference names, a literal %, and the options that make a
// run say what it did (--strict, --verbose, --json, --quiet).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

class PatternsTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return RunHere(args, std::move(env));
  }
};

// The environment a CI job or a container gives: names that begin the ones
// meant come first, and the ones meant come after the 100th string.
std::vector<std::string> CrowdedEnvironment() {
  std::vector<std::string> env = {"UseRazorBuildServer=false", "USERNAME=runner",
                                  "PATHEXT=.COM"};
  for (int i = 0; i < 147; ++i) env.push_back("CI_VAR_" + std::to_string(i) + "=x");
  env.push_back("USER=alice");
  env.push_back("PATH=/usr/bin");
  return env;
}

TEST_F(PatternsTest, ReferencesTakeTheVariableNamedAndDoublePercentIsLiteral) {
  Write("smb.ini", "[global]\r\nworkgroup = HOME\r\n");
  Write("p.pat",
        "[AddLine]\r\n[global]\r\nlog file = /var/log/samba/log.%%m\r\n"
        "owner = %USER%\r\nsearch = %PATH%\r\nnote = 100%% of %USERNAME%\r\n"
        "kept = %NOPE% at 5%%\r\n");
  const RunResult run = Run({"smb.ini", "p.pat"}, CrowdedEnvironment());
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.console, FinalReport("SMB.INI", "P.PAT", 2));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Read("smb.ini"),
            "[global]\r\nlog file = /var/log/samba/log.%m\r\nowner = alice\r\n"
            "search = /usr/bin\r\nnote = 100% of runner\r\nkept = %NOPE% at 5%\r\n"
            "workgroup = HOME\r\n");
}

const std::string kPhpIni =
    "[PHP]\r\n; Quick Reference\r\nengine=On\r\n\r\n[CLI Server]\r\ncli_server.color=On\r\n";

// A --strict run that fails writes nothing, prints nothing on the console,
// says where on standard error and ends with 4.
TEST_F(PatternsTest, StrictFailuresLeaveTheFileAndSayWhere) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"section line that is no INI line", "[AddLine]\r\n[Php]\r\nx=1\r\n",
       "zoruzi: p.pat: line 2: no line of php.ini is [Php], so [AddLine] has no section to work "
       "on (--strict)\n"},
      {"misspelt directive after a good block",
       "[DeleteSection]\r\n[CLI Server]\r\n[Addline]\r\n[PHP]\r\nx=1\r\n",
       "zoruzi: p.pat: line 3: [Addline] is no directive: [AddLine] is written in exactly these "
       "letters, with no spaces (--strict)\n"},
      {"reference nothing answers", "[AddLine]\r\n[PHP]\r\nuser=%NOPE%\r\n",
       "zoruzi: p.pat: line 3: no environment variable answers %NOPE% (--strict)\n"},
  };
  for (const Case& c : cases) {
    for (const bool dry_run : {false, true}) {
      const std::string name = std::string(c.name) + (dry_run ? ", dry run" : "");
      Write("php.ini", kPhpIni);
      Write("p.pat", c.pattern);
      const FileStamp before = StampOf(dir_ / "php.ini");
      std::vector<std::string> args = {"--strict", "php.ini", "p.pat"};
      if (dry_run) args.insert(args.begin(), "-n");
      const RunResult run = Run(args, {"USER=alice"});
      EXPECT_EQ(run.exit_status, 4) << name;
      EXPECT_EQ(run.console, "") << name;
      EXPECT_EQ(run.errors, c.errors) << name;
      EXPECT_EQ(Read("php.ini"), kPhpIni) << name;
      EXPECT_EQ(StampOf(dir_ / "php.ini"), before) << name;
      // Without --strict the same pattern runs as it always has.
      EXPECT_EQ(Run({"-n", "php.ini", "p.pat"}).exit_status, 0) << name;
    }
  }
}

// "Make sure [CLI Server] is gone", run twice: under --strict the second run
// has nothing to do; without it, the remark below the section line (which
// equals a comment of the INI file) names the section to delete.
TEST_F(PatternsTest, StrictDeleteSectionRunTwiceDeletesOnce) {
  const std::string once = "[PHP]\r\n; Quick Reference\r\nengine=On\r\n\r\n";
  Write("p.pat", "[DeleteSection]\r\n[CLI Server]\r\n; Quick Reference\r\n");
  Write("php.ini", kPhpIni);
  for (int round = 1; round <= 2; ++round) {
    const FileStamp before = StampOf(dir_ / "php.ini");
    const RunResult run = Run({"--strict", "php.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << "round " << round << ": " << run.errors;
    EXPECT_EQ(run.console, FinalReport("PHP.INI", "P.PAT", round == 1 ? 6 : 4)) << round;
    EXPECT_EQ(run.errors, "") << "round " << round;
    EXPECT_EQ(Read("php.ini"), once) << "round " << round;
    if (round == 2) {
      EXPECT_EQ(StampOf(dir_ / "php.ini"), before) << "not written again";
    }
  }
  const RunResult loose = Run({"php.ini", "p.pat"});
  EXPECT_EQ(loose.exit_status, 0);
  EXPECT_EQ(Read("php.ini"), "[PHP]\r\n") << "without --strict the remark named a section";
}

}  // namespace
}  // namespace zoruzi::testing
