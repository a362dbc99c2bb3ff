// The record lock on the INI file, its timed wait, and the hold on signals
// while a temporary file exists or the file is overwritten. This file owns
// only waiting and holding back: it takes no decision about the file's
// content, its name or how it is written.
#include "host/posix/lock.h"

#include <fcntl.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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

}  // namespace

void TakeLock(int fd, bool exclusive, int timeout_seconds, const std::string& path) {
  struct flock request {};
  request.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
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
  // Another program holds it: wait, saying so after a second, and give up
  // once the time allowed has passed.
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const auto allowed = std::chrono::seconds(std::max(timeout_seconds, 0));
  std::string gave_up = "locked by another program";
  if (allowed.count() > 0) {
    gave_up.append("; gave up after ").append(std::to_string(allowed.count())).append(" s");
  }
  if (allowed.count() == 0) FailInUse(path, gave_up);
  bool told = false;
  AlarmTicks ticks;
  for (;;) {
    if (::fcntl(fd, wait_command, &request) == 0) return;
    if (errno != EINTR) {
      // A process record lock can be refused as a deadlock with the holder.
      if (errno == EDEADLK) FailInUse(path, gave_up);
      Fail(errno, FileOp::kLock);
    }
    const auto waited = Clock::now() - started;
    if (waited >= allowed) FailInUse(path, gave_up);
    if (!told && waited >= std::chrono::seconds(1)) {
      Notice("zoruzi: " + path + ": waiting for another program that has the file locked");
      told = true;
    }
  }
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
