// The flock and the record locks on the INI file, their one timed wait, and the hold on signals
// while a temporary file exists or the file is overwritten. This file owns
// only waiting and holding back: it takes no decision about the file's
// content, its name or how it is written.
#include "host/posix/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/errors.h"
#include "host/posix/open_file.h"
#include "host/process.h"

namespace zoruzi::host {

namespace {

void OnAlarm(int /*signal*/) {}

// While it lives, SIGALRM arrives every quarter second and interrupts a
// blocking call (its handler does nothing and does not restart the call), so
// a wait for a lock can be timed; the former handler and timer come back
// after.
class AlarmTicks {
 public:
  AlarmTicks() {
    struct sigaction action {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &previous_action_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm, &previous_mask_);
    itimerval tick{};
    tick.it_interval.tv_usec = 250000;
    tick.it_value.tv_usec = 250000;
    ::setitimer(ITIMER_REAL, &tick, &previous_timer_);
  }
  ~AlarmTicks() {
    ::setitimer(ITIMER_REAL, &previous_timer_, nullptr);
    ::sigaction(SIGALRM, &previous_action_, nullptr);
    ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  AlarmTicks(const AlarmTicks&) = delete;
  AlarmTicks& operator=(const AlarmTicks&) = delete;

 private:
  struct sigaction previous_action_ {};
  sigset_t previous_mask_{};
  itimerval previous_timer_{};
};

// What holds a lock on the file open as `fd`, as /proc/locks shows it ("a
// shared flock held by process 4242 (flock)"), so that the user can tell a
// reader's lock from a writer's and find it; empty when no other process is
// named there (an open-file-description lock names none).
std::string HolderOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string();
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos) continue;  // one waiting, as this run is
    std::istringstream fields(line);
    std::string number, kind, advisory, access, file;
    long pid = 0;
    if (!(fields >> number >> kind >> advisory >> access >> pid >> file) || file != device ||
        pid <= 0 || pid == ::getpid()) {
      continue;
    }
    const bool read = access == "READ";
    std::string what = kind == "FLOCK" ? (read ? "a shared flock" : "an exclusive flock")
                                       : (read ? "a read record lock" : "a write record lock");
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    std::getline(comm, command);
    what += " held by process " + std::to_string(pid);
    if (!command.empty()) what += " (" + command + ")";
    return what;
  }
  return std::string();
}

[[noreturn]] void GiveUpWaiting(const LockWait& wait, int fd) {
  std::string cause = "locked by another program";
  if (const std::string holder = HolderOf(fd); !holder.empty()) cause += ": " + holder;
  if (wait.timeout_seconds > 0) {
    cause.append("; gave up after ").append(std::to_string(wait.timeout_seconds)).append(" s");
  }
  FailInUse(wait.path, cause);
}

// Calls `blocking`, a call that waits for a lock (0 once it is had, else -1
// with errno), until it gets the lock; the quarter-second ticks interrupt it
// to look at the clock. Returns the errno of a failure other than the wait.
template <typename Blocking>
int WaitForLock(LockWait& wait, int fd, Blocking&& blocking) {
  if (wait.timeout_seconds <= 0 || LockClock::now() >= wait.deadline) GiveUpWaiting(wait, fd);
  wait.waited = true;
  AlarmTicks ticks;
  for (;;) {
    if (blocking() == 0) return 0;
    if (errno != EINTR) return errno;
    const auto now = LockClock::now();
    if (now >= wait.deadline) GiveUpWaiting(wait, fd);
    if (!wait.told && now - wait.started >= std::chrono::seconds(1)) {
      Notice("zoruzi: " + wait.path + ": waiting for another program that has the file locked");
      wait.told = true;
    }
  }
}

}  // namespace

void TakeRecordLock(int fd, short type, LockWait& wait) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  int try_command = F_OFD_SETLK;
  int wait_command = F_OFD_SETLKW;
  for (;;) {
    if (::fcntl(fd, try_command, &request) == 0) return;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) break;
    if (errno == EINVAL && try_command == F_OFD_SETLK) {
      try_command = F_SETLK;
      wait_command = F_SETLKW;
      continue;
    }
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return;
    Fail(errno, FileOp::kLock);
  }
  const int error =
      WaitForLock(wait, fd, [&] { return ::fcntl(fd, wait_command, &request); });
  // A process record lock can be refused as a deadlock with the holder.
  if (error == EDEADLK) GiveUpWaiting(wait, fd);
  if (error != 0) Fail(error, FileOp::kLock);
}

// Lets go of the record lock the descriptor holds (a read lock, before the
// write lock is asked for on another descriptor of the file).
int DropRecordLock(int fd) {
  struct flock request {};
  request.l_type = F_UNLCK;
  request.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return 0;
  if (errno != EINVAL) return errno;
  // No open-file-description locks here: the lock is a process lock.
  return ::fcntl(fd, F_SETLK, &request) == 0 || errno == EINVAL ? 0 : errno;
}

Flocked TakeFlock(int fd, LockWait& wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Flocked::kYes;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) break;
    if (errno == ENOLCK) return Flocked::kNoLocks;
    if (errno == EBADF || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) {
      return Flocked::kCannotExclude;
    }
    Fail(errno, FileOp::kLock);
  }
  const int error = WaitForLock(wait, fd, [fd] { return ::flock(fd, LOCK_EX); });
  if (error != 0) Fail(error, FileOp::kLock);
  return Flocked::kYes;
}

SignalHold::SignalHold() {
  sigset_t set;
  sigfillset(&set);
  for (const int passes : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT, SIGTSTP,
                           SIGTTIN, SIGTTOU, SIGCONT}) {
    sigdelset(&set, passes);
  }
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalHold::~SignalHold() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace zoruzi::host
