// Opening a file and reading it: any file by its name, or the INI file,
// found by its final name, locked by the mutex and noted as it is (for the
// write-back's checks) before it is read. This
// file owns the order of those steps and the InputFile's descriptor; it must
// not write a file, and leaves names, the lock and the write-back to
// resolve.cc, lock.cc and write_back.cc.
#include "host/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/windows/lock.h"
#include "host/windows/open_file.h"
#include "host/windows/resolve.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {

namespace {

int DescriptorFor(HANDLE file) {
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    throw RunTimeError{kTooManyFiles, {}, "too many open files"};
  }
  return fd;
}

}  // namespace

InputFile InputFile::Open(const std::string& path, Kind kind, int lock_timeout_seconds) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  const std::wstring wide = Widen(path);
  if (NameTooLong(wide)) Fail(ERROR_FILENAME_EXCED_RANGE, FileOp::kOpenForReading);
  if (kind == Kind::kAny) {
    HANDLE file = OpenForReading(wide);
    if (file == INVALID_HANDLE_VALUE) FailOpenForReading(::GetLastError(), path, wide);
    // A pattern is a file or a pipe: a device (NUL, CON, a port) reads as
    // nothing, or forever, or takes input meant for something else.
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
      ::CloseHandle(file);
      throw RunTimeError{kPathFileAccessError, path, "not a regular file or a pipe"};
    }
    return InputFile(DescriptorFor(file));
  }
  // The lock is taken by the file's final name, which needs it open; it is
  // closed again while waiting, so as not to hold up the run whose turn it
  // is, and opened again once the turn is ours. Should the name then lead
  // elsewhere (a link changed meanwhile), the lock follows it.
  LockWait wait{::GetTickCount64(), lock_timeout_seconds, path};
  std::wstring final_name;
  {
    Handle file(OpenForReading(wide));
    if (!file.valid()) FailOpenForReading(::GetLastError(), path, wide);
    RequireDiskFile(file.get());
    final_name = FinalNameOf(file.get(), FileOp::kOpenForReading);
  }
  for (;;) {
    const auto lock = reinterpret_cast<std::intptr_t>(TakeLock(final_name, wait));
    HANDLE file = OpenForReading(wide);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      ReleaseLock(lock);
      FailOpenForReading(error, path, wide);
    }
    InputFile opened(DescriptorFor(file));
    opened.lock_ = lock;
    opened.path_ = path;
    RequireDiskFile(file);
    const std::wstring now = FinalNameOf(file, FileOp::kOpenForReading);
    if (::CompareStringOrdinal(now.c_str(), -1, final_name.c_str(), -1, TRUE) == CSTR_EQUAL) {
      WaitForRangeLocks(file, wait);
      // The file as it is read, under the locks: the write-back gives up
      // rather than drop what a program that ignores them writes meanwhile.
      BY_HANDLE_FILE_INFORMATION info{};
      if (::GetFileInformationByHandle(file, &info) == 0) FailLast(FileOp::kOpenForReading);
      const FileStamp read = StampOf(info);
      opened.read_.dev = read.volume;
      opened.read_.ino = read.index;
      opened.read_.size = read.size;
      opened.read_.modified_s = read.modified_s;
      opened.read_.modified_ns = read.modified_ns;
      opened.read_.set = true;
      return opened;
    }
    final_name = now;
  }
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_(std::exchange(other.lock_, 0)),
      path_(std::move(other.path_)),
      read_(other.read_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(fd_);
    ReleaseLock(lock_);
    fd_ = std::exchange(other.fd_, -1);
    lock_ = std::exchange(other.lock_, 0);
    path_ = std::move(other.path_);
    read_ = other.read_;
  }
  return *this;
}

InputFile::~InputFile() {
  CloseQuietly(fd_);
  ReleaseLock(lock_);
}

std::size_t InputFile::Read(char* buffer, std::size_t capacity) {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
  DWORD got = 0;
  if (::ReadFile(file, buffer, asked, &got, nullptr) != 0) return got;
  const DWORD error = ::GetLastError();
  // A pipe whose writer has finished ends the data, as does the end of a
  // file read past.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  Fail(error, FileOp::kRead);
}

InputFile InputFile::StandardInput() {
  const int fd = ::_dup(::_fileno(stdin));
  if (fd < 0) Fail(ERROR_INVALID_HANDLE, FileOp::kOpenForReading);
  // The pattern's bytes as they come: no CR LF made LF, no end at a Ctrl-Z.
  ::_setmode(fd, _O_BINARY);
  return InputFile(fd);
}

std::size_t InputFile::ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset) const {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  // A read at an offset moves the file's position on a handle opened for
  // plain reading, so the position Read goes on from is put back after.
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (::SetFilePointerEx(file, zero, &position, FILE_CURRENT) == 0) FailLast(FileOp::kRead);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
  DWORD got = 0;
  const bool read = ::ReadFile(file, buffer, asked, &got, &at) != 0;
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  if (read) return got;
  if (error == ERROR_HANDLE_EOF) return 0;
  Fail(error, FileOp::kRead);
}

std::uint64_t InputFile::Size() const {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) == 0) FailLast(FileOp::kRead);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// The replace cannot pass a file still open, so the INI file is closed here;
// its lock, the mutex, stays held.
void InputFile::FinishReading() {
  CloseQuietly(fd_);
  fd_ = -1;
}

}  // namespace zoruzi::host
