// The INI file's lock against other runs (a named mutex beside the file),
// the wait for other programs' byte-range locks on it, and the console
// events held back while a temporary file exists. Internal to
// src/host/windows. The locks take no decision about the file's content or
// its name: they only make the run wait.
#ifndef ZORUZI_HOST_WINDOWS_LOCK_H_
#define ZORUZI_HOST_WINDOWS_LOCK_H_

#include <windows.h>

#include <cstdint>
#include <string>

namespace zoruzi::host {

// A run's wait for its locks, as the POSIX lock waits: `timeout_seconds`
// from `started` (GetTickCount64) for all of them together; once a second
// has passed a line on standard error says, once (`told`), that the run is
// waiting for `path` (the name as given); when the time is up, or at once
// for 0, the wait throws RunTimeError 70 ("locked by another program",
// "; gave up after N s").
struct LockWait {
  ULONGLONG started;
  int timeout_seconds;
  const std::string& path;
  bool told = false;
};

// Opens (or creates) the file's mutex and waits for it. Anyone may use the
// mutex (it has no access list), so runs by different users on one file
// take turns too. Returns 0 when no mutex can be had; the run then goes on
// unlocked, as it does on POSIX where a file system has no locks.
HANDLE TakeLock(const std::wstring& final_name, LockWait& wait);

// Waits until no other program holds a byte-range lock on any part of
// `file` (open for reading) that keeps it from being read: another
// program's exclusive LockFileEx, which on Windows fails every read of its
// bytes, is waited for as a POSIX run waits for a write record lock.
// Nothing is kept locked: a lock held while the run reads would fail the
// writes of programs that take no locks, which a POSIX record lock leaves
// be. A file system without such locks is not waited on.
void WaitForRangeLocks(HANDLE file, LockWait& wait);

// Releases and closes the lock TakeLock gave (0: none).
void ReleaseLock(std::intptr_t lock);

// Holds off Ctrl-C, Ctrl-Break and the closing of the console for as long as
// a temporary file exists. The handler runs on a thread of its own: it waits
// there until the hold ends, then passes the event on to the default
// handler, which ends the process. So an interrupted run finishes or removes
// its temporary file first, as SIGINT waits on POSIX. (Windows ends the
// process anyway some seconds after the console is closed.)
class ConsoleCtrlHold {
 public:
  ConsoleCtrlHold();
  ~ConsoleCtrlHold();
  ConsoleCtrlHold(const ConsoleCtrlHold&) = delete;
  ConsoleCtrlHold& operator=(const ConsoleCtrlHold&) = delete;

 private:
  // Made once, never closed, set whenever no hold is in force.
  static HANDLE HoldEnded();
  static BOOL WINAPI Handler(DWORD event);
};

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_LOCK_H_
