// The INI file's locks against other runs and other programs, and the
// signals held while the file is being replaced. Internal to src/host/posix.
// The locks take no decision about the file's content or its name: they are
// taken on descriptors the caller opened and checked, and only make others
// wait.
#ifndef ZORUZI_HOST_POSIX_LOCK_H_
#define ZORUZI_HOST_POSIX_LOCK_H_

#include <chrono>
#include <csignal>
#include <string>

namespace zoruzi::host {

using LockClock = std::chrono::steady_clock;

// The wait for the INI file's locks, one for the whole run: however many
// locks are waited for, and however often the file is found replaced and
// opened again, the run gives up (70) once `deadline` has passed, and says
// once, a second after `started`, that it waits.
struct LockWait {
  LockClock::time_point started;
  LockClock::time_point deadline;
  int timeout_seconds;
  bool& told;
  const std::string& path;
  // Set once the run has had to wait for a lock: a file found replaced
  // after such a wait was replaced by the run it waited for, which is no
  // sign of a name that keeps changing.
  bool waited = false;
};

// Takes a record lock of `type` (F_RDLCK, or F_WRLCK on a descriptor open
// for writing) on the whole file. An open-file-description lock is used: it
// works on network file systems and excludes the record locks of other
// programs. A host without such locks falls back to process record locks
// (the run keeps its descriptors of the file open until it ends, so closing
// none drops them), and a file system without any locks is used unlocked.
void TakeRecordLock(int fd, short type, LockWait& wait);

// Lets go of the record lock the descriptor holds (the read lock, before
// the write lock is asked for on another descriptor of the file: two
// descriptions' locks exclude each other even in one process).
// Returns 0, or the errno of an unlock that failed (the read lock then
// stays, and a write lock asked for on another descriptor would wait for it).
[[nodiscard]] int DropRecordLock(int fd);

enum class Flocked { kYes, kNoLocks, kCannotExclude };

// Takes the exclusive flock by which runs on one file take turns; it needs
// no descriptor open for writing. kCannotExclude where the file system turns
// flock into a record lock that a read-only descriptor cannot take
// exclusively (NFS), kNoLocks where it has no locks at all.
Flocked TakeFlock(int fd, LockWait& wait);

// Holds back, for as long as it lives, every signal whose default action
// ends the process: one that comes while a temporary file exists or the file
// is being overwritten takes effect once that is over. Faults of the program
// itself cannot wait, and stopping a run ends nothing.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_LOCK_H_
