// The worked examples, one folder each under tests/cases: a.ini and p.pat
// are handed to the binary, and a.ini must then hold expected.ini's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"

namespace zoruzi::testing {
namespace {

int CountLines(const std::string& text) {
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

TEST(WorkedExamplesTest, EveryCase) {
  const std::vector<std::string> names = ListDirectory(ZORUZI_CASES_DIR);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::string source = std::string(ZORUZI_CASES_DIR) + "/" + name;
    TempDir dir;
    const std::string ini = ReadFile(source + "/a.ini");
    WriteFile(dir / "a.ini", ini);
    WriteFile(dir / "p.pat", ReadFile(source + "/p.pat"));
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, 0) << name;
    EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", CountLines(ini))) << name;
    EXPECT_EQ(ReadFile(dir / "a.ini"), ReadFile(source + "/expected.ini")) << name;
  }
}

}  // namespace
}  // namespace zoruzi::testing
