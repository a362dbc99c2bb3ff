// A process that holds a POSIX record lock on a file, as another tool would.
#ifndef ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_
#define ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace zoruzi::testing {

// Starts a child that holds a write record lock on `path` for `hold`, then
// exits; returns its process id once the lock is held (-1 if no child could
// be started). The caller waits for the child.
inline pid_t HoldRecordLock(const std::string& path, std::chrono::milliseconds hold) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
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

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_RECORD_LOCK_H_
