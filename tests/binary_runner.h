// Runs the real zoruzi binary and captures what a user sees; and the file
// operations the end-to-end tests prepare and check with. One interface, one
// implementation per host (binary_runner_posix.cc, binary_runner_windows.cc),
// so the same tests serve both. File names are UTF-8 on both hosts.
#ifndef ZORUZI_TESTS_BINARY_RUNNER_H_
#define ZORUZI_TESTS_BINARY_RUNNER_H_

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zoruzi::testing {

#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

struct RunResult {
  int exit_status = -1;  // the exit status, or -1 when ended from outside
  bool killed = false;   // ended from outside: a signal, or StopBinary on Windows
  int signal = 0;        // POSIX: the signal that ended it, or 0
  std::string console;   // everything written to standard output
  std::string errors;    // everything written to standard error
  long max_rss_kb = 0;   // peak memory: resident set (POSIX), working set (Windows)
};

// Where the run's standard output goes (POSIX; on Windows it is captured).
enum class Console {
  kCaptured,    // a pipe read into RunResult::console
  kClosed,      // no descriptor at all
  kFull,        // /dev/full: every write fails with "no space"
  kBrokenPipe,  // a pipe whose reader has gone
};

struct RunOptions {
  std::string working_directory;  // empty: the current one
  std::vector<std::string> env;   // the whole environment of the run
  long file_size_limit = -1;      // POSIX: RLIMIT_FSIZE in bytes, -1 for none
  long address_space_limit = -1;  // POSIX: RLIMIT_AS in bytes, -1 for none
  int uid = -1;                   // POSIX: run as this user and group (root only)
  int gid = -1;
  std::string input;              // the standard input (RunBinary only)
  Console console = Console::kCaptured;
  // POSIX: a program (its full path first) and its arguments that run the
  // binary, as strace does to see or fail its system calls
  // (tests/support/syscall_faults.h); empty: the binary runs by itself.
  std::vector<std::string> wrapper;
  // RunBinary: called, while the run goes on, with all its standard error so
  // far each time more of it comes, so that a test acts when the run has
  // said something (a wait, say) rather than at a guessed time.
  std::function<void(const std::string& errors)> on_errors;
};

// A run started in the background: its process id (POSIX) or the process's
// HANDLE (Windows).
struct StartedRun {
  std::intptr_t process = -1;
};

// Runs the binary with `args` and waits for it.
RunResult RunBinary(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the binary with `args`, its output thrown away; WaitBinary waits for
// it (the console stays empty) and frees what StartBinary took.
StartedRun StartBinary(const std::vector<std::string>& args, const RunOptions& options = {});
RunResult WaitBinary(const StartedRun& run);

// How a started run is stopped from outside.
enum class Stop {
  kKill,       // SIGKILL, TerminateProcess: nothing can hold it off
  kInterrupt,  // SIGINT, Ctrl-Break
  kTerminate,  // SIGTERM (POSIX only)
};
// Returns false when the host has no such way to stop a run.
bool StopBinary(const StartedRun& run, Stop how);

// Removes a file, if it is there (read-only or not).
void RemoveFile(const std::string& path);

// Applies the unified diff `diff` with the patch program to a file holding
// `former`, in `directory`; returns the patched bytes, or "patch failed: ..."
// with patch's output. (Windows has no patch program: there the tests' own
// strict applier, tests/support/apply_diff.h, stands in.)
std::string ApplyWithPatch(const std::string& directory, const std::string& former,
                           const std::string& diff);

// The user that permission cases run as: an unprivileged one when the tests
// run as root (root passes every permission check), else the user itself.
struct User {
  int uid = -1;
  int gid = -1;
};

inline User UnprivilegedUser() {
#ifndef _WIN32
  if (::geteuid() == 0) return {65534, 65534};
#endif
  return {};
}

// Whether the binary can be run as `user` (the tests may lack the right).
inline bool CanRunAs(const User& user) {
  RunOptions options;
  options.uid = user.uid;
  options.gid = user.gid;
  return RunBinary({"--version"}, options).exit_status == 0;
}

// Reads a whole file; the empty string when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
void MakeDirectory(const std::string& path);
// Makes a file read-only as its host knows it: no write permission for
// anyone (POSIX), the read-only attribute (Windows).
void MakeReadOnly(const std::string& path);
// The bytes free for this user on the volume that holds `path`.
unsigned long long FreeBytes(const std::string& path);

// What tells one version of a file from another without reading it.
struct FileStamp {
  unsigned long long size = 0;
  unsigned long long id = 0;            // the inode, or the file index
  unsigned long long modified_ns = 0;   // the time of the last write
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp StampOf(const std::string& path);

// The names in `directory`, sorted.
std::vector<std::string> ListDirectory(const std::string& directory);

// A directory made for one test and removed, with what it holds, after it:
// in the host's place for temporary files, or in `parent`.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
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
