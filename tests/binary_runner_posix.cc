/*
 * Runs the binary under test as a child process on POSIX hosts and gives the tests the file
 * helpers they prepare and check with. A foreground run makes three pipes, forks, serves the pipes
 * from one poll loop until they are all closed, and only then collects the exit status through the
 * same wait that background runs use. A background run is started, perhaps signalled, and must
 * then be waited for, which reaps the process. The child applies directory, limits and user
 * between fork and exec, and reports a failed step there as an exit status from 120 to 124, or 127
 * when the exec fails.
 */
#include "tests/binary_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sys/statvfs.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace zoruzi::testing {

namespace {

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged. The closing null is what execve takes as the end of the list.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Uses lstat, so a symbolic link is unlinked itself and what it points to is left alone. Failures
// are passed over, and a path that is gone is no error.
void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  // A test may have taken away the directory's permissions; without the chmod its owner could
  // neither list nor empty it.
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Forks and execs the binary with its standard output on `out_fd` (closed
// when -1), and its
// standard error and input on `err_fd` and `in_fd` when those are not -1.
// Every other descriptor of the test is opened close-on-exec.
pid_t Spawn(const std::vector<std::string>& args, const RunOptions& options, int out_fd,
            int err_fd = -1, int in_fd = -1) {
  // With a wrapper, its program becomes argv[0] and the binary one of its arguments. execve
  // searches no PATH, hence the full path asked of the wrapper. Everything is built before the
  // fork, so the child has no memory to allocate.
  std::vector<std::string> argv_strings = options.wrapper;
  argv_strings.push_back(ZORUZI_BINARY);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = options.env;
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (out_fd >= 0) {
      ::dup2(out_fd, STDOUT_FILENO);
    } else {
      ::close(STDOUT_FILENO);
    }
    if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
    if (in_fd >= 0) ::dup2(in_fd, STDIN_FILENO);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(120);
    }
    // Soft and hard limit are set alike, so an unprivileged run cannot raise its own limit again.
    // Limits outlast the exec.
    if (options.file_size_limit >= 0) {
      struct rlimit limit {};
      limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
      limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
    }
    if (options.address_space_limit >= 0) {
      struct rlimit limit {};
      limit.rlim_cur = static_cast<rlim_t>(options.address_space_limit);
      limit.rlim_max = static_cast<rlim_t>(options.address_space_limit);
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
    }
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // them.
    if (options.gid >= 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.gid)) != 0) {
        ::_exit(122);
      }
    }
    if (options.uid >= 0 && ::setuid(static_cast<uid_t>(options.uid)) != 0) ::_exit(123);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

StartedRun StartBinary(const std::vector<std::string>& args, const RunOptions& options) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(args, options, null_fd);
  ::close(null_fd);
  return StartedRun{pid};
}

RunResult WaitBinary(const StartedRun& run) {
  RunResult result;
  int status = 0;
  struct rusage usage {};
  while (::wait4(static_cast<pid_t>(run.process), &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.killed = true;
    result.signal = WTERMSIG(status);
  }
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

// Only sends the signal and does not wait for the end; WaitBinary is still due afterwards.
bool StopBinary(const StartedRun& run, Stop how) {
  const int signal = how == Stop::kKill ? SIGKILL : how == Stop::kInterrupt ? SIGINT : SIGTERM;
  return ::kill(static_cast<pid_t>(run.process), signal) == 0;
}

RunResult RunBinary(const std::vector<std::string>& args, const RunOptions& options) {
  // A run that exits without reading its input closes the pipe under the
  // writer; that is an error to ignore, not a signal to die of.
  ::signal(SIGPIPE, SIG_IGN);
  int out[2];
  int err[2];
  int in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  int out_fd = out[1];
  int full_fd = -1;
  // The pipe for standard output exists in each case. Where the child does not write to it, its
  // read end reports end of file as soon as the write end is closed below.
  switch (options.console) {
    case Console::kCaptured:
      break;
    case Console::kClosed:
      out_fd = -1;
      break;
    case Console::kFull:
      full_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      out_fd = full_fd;
      break;
    // With the read end closed before the fork, the run's writes find no reader. An ignored
    // SIGPIPE stays ignored across exec, so unless the binary changes that, such a write fails
    // with EPIPE instead of killing it.
    case Console::kBrokenPipe:
      ::close(std::exchange(out[0], -1));
      break;
  }
  const pid_t pid = Spawn(args, options, out_fd, err[1], in[0]);
  // The parent must drop its copies of the child's ends: while it held a write end, the reads
  // below would never see end of file.
  if (full_fd >= 0) ::close(full_fd);
  ::close(out[1]);
  ::close(err[1]);
  ::close(in[0]);
  // The input is written while the output is read, so that neither side
  // waits for the other with a full pipe.
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::string_view input = options.input;
  int input_fd = in[1];
  // Closing at once lets the run read end of file instead of waiting for input.
  if (input.empty()) {
    ::close(input_fd);
    input_fd = -1;
  }
  std::string captured[2];
  int open_fds[2] = {out[0], err[0]};
  while (open_fds[0] >= 0 || open_fds[1] >= 0 || input_fd >= 0) {
    // poll skips negative descriptors and leaves their revents 0, so a closed stream just drops
    // out.
    pollfd fds[3] = {{open_fds[0], POLLIN, 0}, {open_fds[1], POLLIN, 0}, {input_fd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, a hang-up too: what is left in the pipe is drained before read
      // returns 0.
      if (open_fds[k] < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(open_fds[k], buffer, sizeof buffer);
      if (got > 0) {
        captured[k].append(buffer, static_cast<std::size_t>(got));
        // The callback runs inside the loop, so the pipes are not served until it returns.
        if (k == 1 && options.on_errors) options.on_errors(captured[1]);
      } else if (got == 0 || errno != EINTR) {
        ::close(open_fds[k]);
        open_fds[k] = -1;
      }
    }
    if (input_fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(input_fd, input.data(), input.size());
      // A write may take only part: of 100000 bytes a pipe may accept 65536, and the other 34464
      // wait for the next round. Closing after the last byte gives the run its end of file.
      if (put > 0) input.remove_prefix(static_cast<std::size_t>(put));
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) {
        ::close(input_fd);
        input_fd = -1;
      }
    }
  }
  RunResult result = WaitBinary(StartedRun{pid});
  result.console = std::move(captured[0]);
  result.errors = std::move(captured[1]);
  return result;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

std::string ApplyWithPatch(const std::string& directory, const std::string& former,
                           const std::string& diff) {
  const std::string target = directory + "/patch-target";
  WriteFile(target, former);
  WriteFile(directory + "/patch-input", diff);
  const std::string command = "cd '" + directory +
                              "' && patch -s -o patch-output patch-target patch-input "
                              ">patch-messages 2>&1";
  const int status = std::system(command.c_str());
  // The result is read before the loop below removes the files.
  const std::string result = status == 0
                                 ? ReadFile(directory + "/patch-output")
                                 : "patch failed: " + ReadFile(directory + "/patch-messages");
  for (const char* name : {"/patch-target", "/patch-input", "/patch-output", "/patch-messages"}) {
    ::unlink((directory + name).c_str());
  }
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A symbolic link counts as existing even when its target is gone.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

void MakeReadOnly(const std::string& path) {
  if (::chmod(path.c_str(), 0444) != 0) throw std::runtime_error("chmod " + path);
}

unsigned long long FreeBytes(const std::string& path) {
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0) return 0;
  return static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
}

// Follows symbolic links, and gives an all-zero stamp when stat fails. A time of 2 s and 5 ns
// becomes 2000000005.
FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
              static_cast<unsigned long long>(st.st_mtim.tv_nsec)};
}

// A directory that cannot be opened gives an empty list. Sorting is needed because readdir
// promises no order.
std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::TempDir()
    : TempDir([] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base != nullptr && *base != '\0' ? base : "/tmp");
      }()) {}

// mkdtemp writes the chosen name over the X's in place and makes the directory with mode 0700; it
// is then opened to everyone, so that a run under another user can work in it.
TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/zoruzi-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  ::chmod(pattern.c_str(), 0777);
  path_ = pattern;
}

TempDir::~TempDir() { RemoveTree(path_); }

}  // namespace zoruzi::testing
