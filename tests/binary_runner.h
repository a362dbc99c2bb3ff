// Runs the real zoruzi binary and captures what a user sees.
#ifndef ZORUZI_TESTS_BINARY_RUNNER_H_
#define ZORUZI_TESTS_BINARY_RUNNER_H_

#include <string>
#include <vector>

namespace zoruzi::testing {

struct RunResult {
  int exit_status = -1;  // the exit status, or -1 when killed
  int signal = 0;        // the signal that killed it, or 0
  std::string console;   // everything written to standard output
  long max_rss_kb = 0;   // the peak resident memory of the run
};

struct RunOptions {
  std::string working_directory;  // empty: the current one
  std::vector<std::string> env;   // the whole environment of the run
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
  long address_space_limit = -1;  // RLIMIT_AS in bytes, -1 for none
  int uid = -1;                   // run as this user and group (root only)
  int gid = -1;
};

// Runs the binary with `args` and waits for it.
RunResult RunBinary(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the binary with `args`, its output thrown away, and returns its
// process id; WaitBinary waits for it (the console stays empty).
int StartBinary(const std::vector<std::string>& args, const RunOptions& options = {});
RunResult WaitBinary(int pid);

// Reads a whole file; the empty string when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The names in `directory`, sorted.
std::vector<std::string> ListDirectory(const std::string& directory);

// A directory made for one test and removed, with what it holds, after it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_BINARY_RUNNER_H_
