// The lock by a named mutex, the wait for other programs' byte-range locks,
// and the hold on console events. This file owns only waiting and holding
// back: it takes no decision about the file's content, its name or how it
// is written.
//
// Runs on one INI file take turns through a named mutex rather than through
// the file itself. On POSIX the lock is held on the open file from before it
// is read until after the rename; on Windows a file that is open, even with
// every sharing mode, cannot be replaced (MoveFileExW and ReplaceFileW fail
// with a sharing violation), and a byte-range lock (LockFileEx) dies with the
// handle. So the lock lives beside the file, in the kernel's namespace:
// "Global\zoruzi-ini-" and a hash of the file's full name (as Windows
// resolves it: drive letter or server, long names, links followed) taken
// without regard to case, as Windows compares names. The mutex is held from
// before the file is opened for reading until after its replacement is in
// place, and is released by Windows when a run dies, so a killed run never
// leaves a lock behind, and no lock file is left in the directory. It spans
// every session of one machine; like an advisory lock on POSIX it does not
// stop other programs, and runs on two machines sharing a network drive do
// not see each other's lock.
//
// Finding the full name needs the file opened for a moment. A run that does
// so while another replaces the file makes that replace fail with a sharing
// violation, as can a virus scanner or an indexer holding the file briefly;
// the replace is therefore tried again for a while before the run gives up
// with 70.
#include "host/windows/lock.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "host/errors.h"
#include "host/process.h"
#include "host/windows/open_file.h"

namespace zoruzi::host {

namespace {

// The mutex's name for the file: a hash of its final name raised to
// capitals (FNV-1a, 64 bits). Two files sharing a hash merely take turns.
std::wstring LockNameFor(const std::wstring& final_name) {
  std::wstring upper(final_name.size(), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, final_name.data(),
                  static_cast<int>(final_name.size()), upper.data(),
                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : upper) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t digits[17];
  for (int i = 15; i >= 0; --i) {
    digits[i] = L"0123456789abcdef"[hash & 15];
    hash >>= 4;
  }
  digits[16] = L'\0';
  return std::wstring(L"Global\\zoruzi-ini-") + digits;
}

// Tries `take` (which waits at most the milliseconds given and says whether
// it got its lock) until it succeeds or the run's time for locks is up,
// saying once, a second in, that the run is waiting; then throws 70. The same
// notice and causes as the POSIX lock, so a script sees one behaviour on
// both hosts.
void WaitFor(LockWait& wait, const std::function<bool(DWORD)>& take) {
  if (take(0)) return;
  const ULONGLONG allowed = static_cast<ULONGLONG>(std::max(wait.timeout_seconds, 0)) * 1000;
  for (;;) {
    const ULONGLONG elapsed = ::GetTickCount64() - wait.started;
    if (elapsed >= allowed) {
      std::string cause = "locked by another program";
      if (allowed > 0) cause += "; gave up after " + std::to_string(wait.timeout_seconds) + " s";
      throw RunTimeError{kPermissionDenied, wait.path, cause};
    }
    if (!wait.told && elapsed >= 1000) {
      Notice("zoruzi: " + wait.path + ": waiting for another program that has the file locked");
      wait.told = true;
    }
    ULONGLONG slice = allowed - elapsed;
    if (!wait.told) slice = std::min<ULONGLONG>(slice, 1000 - elapsed);
    if (take(static_cast<DWORD>(slice))) return;
  }
}

}  // namespace

HANDLE TakeLock(const std::wstring& final_name, LockWait& wait) {
  SECURITY_DESCRIPTOR descriptor;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const std::wstring name = LockNameFor(final_name);
  HANDLE mutex = ::CreateMutexW(&attributes, FALSE, name.c_str());
  if (mutex == nullptr) mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return nullptr;
  Handle owned(mutex);
  // WAIT_ABANDONED: the run that held it died; the file holds its former
  // or its new bytes, as every kill leaves it, and the mutex is now ours.
  WaitFor(wait, [mutex](DWORD milliseconds) {
    const DWORD waited = ::WaitForSingleObject(mutex, milliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
    if (waited != WAIT_TIMEOUT) FailLast(FileOp::kLock);
    return false;
  });
  owned.Release();
  return mutex;
}

void WaitForRangeLocks(HANDLE file, LockWait& wait) {
  WaitFor(wait, [file](DWORD milliseconds) {
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0) {
      ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
      return true;
    }
    // A file system without byte-range locks is read unlocked.
    if (::GetLastError() != ERROR_LOCK_VIOLATION) return true;
    ::Sleep(std::min<DWORD>(milliseconds, 20));
    return false;
  });
}

void ReleaseLock(std::intptr_t lock) {
  if (lock == 0) return;
  const auto mutex = reinterpret_cast<HANDLE>(lock);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

ConsoleCtrlHold::ConsoleCtrlHold() {
  ::ResetEvent(HoldEnded());
  ::SetConsoleCtrlHandler(&Handler, TRUE);
}

ConsoleCtrlHold::~ConsoleCtrlHold() {
  ::SetEvent(HoldEnded());
  ::SetConsoleCtrlHandler(&Handler, FALSE);
}

HANDLE ConsoleCtrlHold::HoldEnded() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

BOOL WINAPI ConsoleCtrlHold::Handler(DWORD /*event*/) {
  ::WaitForSingleObject(HoldEnded(), INFINITE);
  return FALSE;
}

}  // namespace zoruzi::host
