// A test that runs the binary in a directory of its own, with the files it
// writes there and reads back. The end-to-end suites build on it so that
// each keeps only its own way of running (an environment, a standard input).
#ifndef ZORUZI_TESTS_SUPPORT_DIRECTORY_TEST_H_
#define ZORUZI_TESTS_SUPPORT_DIRECTORY_TEST_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/binary_runner.h"

namespace zoruzi::testing {

class DirectoryTest : public ::testing::Test {
 protected:
  // Runs the binary with `args` in the directory, with `env` as its whole
  // environment and `input` on its standard input.
  RunResult RunHere(const std::vector<std::string>& args, std::vector<std::string> env,
                    const std::string& input = "") {
    RunOptions options;
    options.working_directory = dir_.path();
    options.env = std::move(env);
    options.input = input;
    return RunBinary(args, options);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& bytes) { WriteFile(Path(name), bytes); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  std::vector<std::string> Names() const { return ListDirectory(dir_.path()); }

  TempDir dir_;
};

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_DIRECTORY_TEST_H_
