// The INI file's lock against other runs, and the signals held while the
// file is being replaced. Internal to src/host/posix. The lock takes no
// decision about the file's content or its name: it is taken on a descriptor
// the caller opened and checked, and only makes other runs wait.
#ifndef ZORUZI_HOST_POSIX_LOCK_H_
#define ZORUZI_HOST_POSIX_LOCK_H_

#include <csignal>
#include <string>

namespace zoruzi::host {

// Takes a record lock on the whole file: a write lock on a descriptor open
// for writing, else a read lock (the file then cannot be written anyway, and
// a read lock is all such a descriptor may take). An open-file-description
// lock is used: it works on network file systems, where flock is turned into
// a record lock that needs a writable descriptor, and it excludes the record
// locks of other programs. A host without such locks falls back to process
// record locks (the run holds one descriptor of the file, so closing none
// drops it), and a file system without any locks is used unlocked.
void TakeLock(int fd, bool exclusive, int timeout_seconds, const std::string& path);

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
