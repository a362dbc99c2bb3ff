// What every part of the Windows file code shares: how a failure is thrown,
// the handle that closes itself, the sharing every open allows, and closing
// a descriptor. Internal to src/host/windows; takes no decision of its own
// (each concern's file does).
#ifndef ZORUZI_HOST_WINDOWS_OPEN_FILE_H_
#define ZORUZI_HOST_WINDOWS_OPEN_FILE_H_

#include <io.h>
#include <windows.h>

#include <string>

#include "host/errors.h"

namespace zoruzi::host {

[[noreturn]] inline void Fail(DWORD error, FileOp op) {
  throw ErrorFor(static_cast<int>(error), op, std::string());
}

[[noreturn]] inline void FailLast(FileOp op) { Fail(::GetLastError(), op); }

// Closes a HANDLE when it goes; for the handles that live inside one call.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now; returns false (GetLastError says why) when closing fails.
  bool Close() {
    if (!valid()) return true;
    const bool closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline void CloseQuietly(int fd) {
  if (fd >= 0) ::_close(fd);
}

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_OPEN_FILE_H_
