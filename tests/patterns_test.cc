// End-to-end runs of the real binary for what a pattern writer relies on:
// the variable a reference names, a literal %, and the options that make a
// run say what it did (--strict, --verbose, --json, --quiet).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"

namespace zoruzi::testing {
namespace {

class PatternsTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    RunOptions options;
    options.working_directory = dir_.path();
    options.env = std::move(env);
    return RunBinary(args, options);
  }
  void Write(const std::string& name, const std::string& bytes) { WriteFile(dir_ / name, bytes); }
  std::string Read(const std::string& name) const { return ReadFile(dir_ / name); }

  TempDir dir_;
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

}  // namespace
}  // namespace zoruzi::testing
