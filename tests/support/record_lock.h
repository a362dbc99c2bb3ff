// A process that holds a POSIX record lock on a file, as another tool would.
#ifndef ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_
#define ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace zoruzi::testing {

// Starts a child that opens `path` for reading and writing, takes a lock on
// it with `take` (false: it could not), holds it for `hold`, then exits;
// returns its process id once the lock is held (-1 if no child could be
// started). The caller waits for the child.
template <typename Take>
pid_t HoldLockFor(const std::string& path, Take take, std::chrono::milliseconds hold) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !take(fd)) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    std::this_thread::sleep_for(hold);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return pid;
}

// Starts a child that holds a write record lock on `path` for `hold`, then
// exits (see HoldLockFor).
inline pid_t HoldRecordLock(const std::string& path, std::chrono::milliseconds hold) {
  return HoldLockFor(
      path,
      [](int fd) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(fd, F_SETLK, &lock) == 0;
      },
      hold);
}

// A read record lock on a file, held by a child until Release. A run reads
// the file beside it, then waits for its write lock: between the two, the
// test may act on the file as another program would (WaitForWriteLocker
// tells when the run waits).
struct HeldReadLock {
  pid_t pid = -1;
  int release = -1;  // closed by Release: the child then exits
};

inline HeldReadLock HoldReadLock(const std::string& path) {
  int ready[2];
  int release[2];
  // Close-on-exec, so that no run started meanwhile keeps the child alive.
  if (::pipe2(ready, O_CLOEXEC) != 0) return {};
  if (::pipe2(release, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    char byte = 0;
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char byte = 0;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return {pid, release[1]};
}

inline void Release(HeldReadLock& held) {
  if (held.release >= 0) ::close(held.release);
  held.release = -1;
  if (held.pid > 0) ::waitpid(held.pid, nullptr, 0);
  held.pid = -1;
}

// Waits until some process waits for a write lock on the file `path` names
// now (as /proc/locks shows it); false when none does within `most`.
inline bool WaitForWriteLocker(const std::string& path, std::chrono::milliseconds most) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = std::string(":").append(std::to_string(st.st_ino)).append(" ");
  const auto until = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find("WRITE") != std::string::npos &&
          line.find(inode) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_
