#include "tests/binary_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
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

namespace zoruzi::testing {

namespace {

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Forks and execs the binary with its standard output on `out_fd`.
pid_t Spawn(const std::vector<std::string>& args, const RunOptions& options, int out_fd,
            int other_fd) {
  std::vector<std::string> argv_strings = {ZORUZI_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = options.env;
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(out_fd, STDOUT_FILENO);
    if (out_fd != STDOUT_FILENO) ::close(out_fd);
    if (other_fd >= 0) ::close(other_fd);
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(120);
    }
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
  const pid_t pid = Spawn(args, options, null_fd, -1);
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

bool StopBinary(const StartedRun& run, Stop how) {
  const int signal = how == Stop::kKill ? SIGKILL : how == Stop::kInterrupt ? SIGINT : SIGTERM;
  return ::kill(static_cast<pid_t>(run.process), signal) == 0;
}

RunResult RunBinary(const std::vector<std::string>& args, const RunOptions& options) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = Spawn(args, options, out[1], out[0]);
  ::close(out[1]);
  std::string console;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      console.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  RunResult result = WaitBinary(StartedRun{pid});
  result.console = std::move(console);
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

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
              static_cast<unsigned long long>(st.st_mtim.tv_nsec)};
}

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

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/zoruzi-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  ::chmod(pattern.c_str(), 0777);
  path_ = pattern;
}

TempDir::~TempDir() { RemoveTree(path_); }

}  // namespace zoruzi::testing
