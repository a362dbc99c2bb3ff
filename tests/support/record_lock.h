// Processes that hold locks on a file, as other tools would, until the test
// lets them go; and a look at /proc/locks for a run that waits on one. The
// holder lets go when the test says so, never after a guessed time, so no
// test depends on how fast a loaded machine starts or runs the binary.
#ifndef ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_
#define ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace zoruzi::testing {

// A lock held by a child process until Release, or until this goes.
struct HeldLock {
  pid_t pid = -1;     // -1: no lock is held (the child could not take it)
  int release = -1;   // closed by Release: the child then lets go and exits

  HeldLock() = default;
  HeldLock(pid_t p, int r) : pid(p), release(r) {}
  HeldLock(HeldLock&& other) noexcept
      : pid(std::exchange(other.pid, -1)), release(std::exchange(other.release, -1)) {}
  HeldLock& operator=(HeldLock&& other) noexcept;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock();
};

// Lets the lock go and waits for its holder to exit; once is enough.
inline void Release(HeldLock& held) {
  if (held.release >= 0) ::close(held.release);
  held.release = -1;
  if (held.pid > 0) ::waitpid(held.pid, nullptr, 0);
  held.pid = -1;
}

inline HeldLock::~HeldLock() { Release(*this); }

inline HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    Release(*this);
    pid = std::exchange(other.pid, -1);
    release = std::exchange(other.release, -1);
  }
  return *this;
}

// Starts a child that opens `path` with `open_flags`, takes a lock on it
// with `take` (false: it could not), and holds it until Release; then it
// runs `then` on its descriptor (a writer's last word, under its lock) and
// exits. Returns once the lock is held.
template <typename Take>
HeldLock HoldLock(const std::string& path, int open_flags, Take take,
                  std::function<void(int)> then = {}) {
  int ready[2];
  int release[2];
  // Close-on-exec, so that no run started meanwhile keeps the child alive.
  if (::pipe2(ready, O_CLOEXEC) != 0) return {};
  if (::pipe2(release, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(path.c_str(), open_flags | O_CLOEXEC);
    if (fd < 0 || !take(fd)) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    char byte = 0;
    (void)!::read(release[0], &byte, 1);
    if (then) then(fd);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  HeldLock lock(pid, release[1]);
  if (!held) Release(lock);
  return lock;
}

inline bool TakeRecordLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// A write record lock (a process lock, as fcntl(F_SETLK) takes it) on the
// file, opened for reading and writing.
inline HeldLock HoldRecordLock(const std::string& path, std::function<void(int)> then = {}) {
  return HoldLock(path, O_RDWR, [](int fd) { return TakeRecordLock(fd, F_WRLCK); },
                  std::move(then));
}

// A read record lock on the file, opened for reading only. A run reads the
// file beside it, then waits for its write lock: between the two, the test
// may act on the file as another program would (WaitForLockWaiter tells
// when the run waits).
inline HeldLock HoldReadLock(const std::string& path) {
  return HoldLock(path, O_RDONLY, [](int fd) { return TakeRecordLock(fd, F_RDLCK); });
}

// A flock (`operation` LOCK_SH or LOCK_EX) on the file, opened for reading
// and writing.
inline HeldLock HoldFlock(const std::string& path, int operation) {
  return HoldLock(path, O_RDWR, [operation](int fd) { return ::flock(fd, operation) == 0; });
}

// Whether the process `pid` (a child of the test) has ended: it is gone or
// a zombie.
inline bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
}

// Waits until some process waits for a lock on the file `path` names now
// (/proc/locks marks a blocked request "->"), whose line holds `kind` as a
// word ("WRITE", "READ", "FLOCK"; empty: any). False when none does within
// `most` (a bound for a run that never waits, not a measure), or once the
// process `run` has ended without.
inline bool WaitForLockWaiter(const std::string& path, const std::string& kind = "",
                              pid_t run = -1,
                              std::chrono::milliseconds most = std::chrono::seconds(60)) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = std::string(":").append(std::to_string(st.st_ino)).append(" ");
  const std::string word = " " + kind + " ";
  const auto until = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos &&
          (kind.empty() || line.find(word) != std::string::npos)) {
        return true;
      }
    }
    if (run > 0 && Ended(run)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_
