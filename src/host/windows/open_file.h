// What every part of the Windows file code shares: how a failure is thrown,
// the handle that closes itself, the sharing every open allows, closing a
// descriptor, and whether the INI file is still as it was read. Internal to
// src/host/windows; takes no decision of its own (each concern's file does).
#ifndef ZORUZI_HOST_WINDOWS_OPEN_FILE_H_
#define ZORUZI_HOST_WINDOWS_OPEN_FILE_H_

#include <io.h>
#include <windows.h>

#include <cstdint>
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
  // Gives the handle up, open, to the caller.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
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

// The INI file as a look at it finds it: which file it is (its volume and
// file index, which no rename or write changes), its size and its
// last-write time (100-nanosecond units, kept as seconds and nanoseconds).
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  long long size = 0;
  long long modified_s = 0;
  long long modified_ns = 0;
};

inline FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const std::uint64_t ticks =
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  return FileStamp{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                   static_cast<long long>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                          info.nFileSizeLow),
                   static_cast<long long>(ticks / 10000000u),
                   static_cast<long long>(ticks % 10000000u * 100u)};
}

// Throws unless `now`, a look at the file under its name, shows the file
// read as it was read: 70 when another file has taken the name, 75 when a
// program that ignores the lock has written it (its size or last-write time
// moved). Nothing has been written either way.
inline void RequireAsRead(const FileStamp& read, const BY_HANDLE_FILE_INFORMATION& now,
                          const std::string& path) {
  const FileStamp seen = StampOf(now);
  if (seen.volume != read.volume || seen.index != read.index) {
    throw RunTimeError{kPermissionDenied, path, kReplacedMeanwhile};
  }
  if (seen.size != read.size || seen.modified_s != read.modified_s ||
      seen.modified_ns != read.modified_ns) {
    throw RunTimeError{kPathFileAccessError, path, kWrittenMeanwhileCause};
  }
}

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_OPEN_FILE_H_
