// Opening a file and reading it: any file by its name, or the INI file,
// resolved once, opened, checked against its name and locked. This file owns
// the order of those steps and the InputFile's descriptors; it must not
// write a file, and leaves resolving names, the lock and the write-back to
// resolve.cc, lock.cc and write_back.cc.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/posix/lock.h"
#include "host/posix/open_file.h"
#include "host/posix/resolve.h"

namespace zoruzi::host {

namespace {

// Opens any readable file by its name (a pattern file: a pipe or a device
// serves as well); returns its descriptor.
int OpenAny(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    FailOpenForReading(errno, path);
  }
}

}  // namespace

InputFile InputFile::Open(const std::string& path, Kind kind, int lock_timeout_seconds) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  if (kind == Kind::kAny) return InputFile(OpenAny(path));
  // The name is resolved once, to the directory that holds the file and the
  // file's name there, and from then on everything is done relative to that
  // directory and on the descriptor. Each step checks that the one before
  // still holds; a name that keeps changing under the run is given up on.
  const std::string changing = "keeps being replaced by another program";
  constexpr int kMostTries = 100;
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt >= kMostTries;
    std::optional<Resolved> found = Resolve(path);
    if (!found) {
      if (!last) continue;
      FailInUse(path, changing);
    }
    Resolved& resolved = *found;
    InputFile file;
    file.path_ = path;
    file.dir_fd_ = resolved.dir_fd;
    file.name_ = std::move(resolved.name);
    file.directory_ = std::move(resolved.directory);
    struct stat named {};
    if (::fstatat(file.dir_fd_, file.name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!last && errno == ENOENT) continue;
      FailOpenForReading(errno, path);
    }
    if (S_ISLNK(named.st_mode)) {
      if (!last) continue;
      FailInUse(path, changing);
    }
    // Not opened at all unless it is a regular file: opening a device or a
    // FIFO can have effects of its own.
    if (!S_ISREG(named.st_mode)) {
      throw RunTimeError{kPathFileAccessError, path, "not a regular file"};
    }
    // Open for writing, without changing anything: the lock then excludes
    // other writers, also on a network file system. A file this user may
    // not write is still read (and fails when it is to be written, after
    // every check of the input).
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    file.fd_ = ::openat(file.dir_fd_, file.name_.c_str(), O_RDWR | kFlags);
    if (file.fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
      file.write_error_ = errno;
      file.fd_ = ::openat(file.dir_fd_, file.name_.c_str(), O_RDONLY | kFlags);
    }
    if (file.fd_ < 0) {
      if (!last && (errno == ENOENT || errno == ELOOP || errno == EINTR)) continue;
      FailOpenForReading(errno, path);
    }
    struct stat held {};
    if (::fstat(file.fd_, &held) != 0) Fail(errno, FileOp::kOpenForReading);
    if (!SameFile(held, named) || !S_ISREG(held.st_mode)) {
      if (!last) continue;
      FailInUse(path, changing);
    }
    for (const uid_t owner : resolved.owners) {
      if (held.st_uid != owner) FailForeignLink(path);
    }
    const int fd_flags = ::fcntl(file.fd_, F_GETFL);
    if (fd_flags >= 0) ::fcntl(file.fd_, F_SETFL, fd_flags & ~O_NONBLOCK);
    TakeLock(file.fd_, file.write_error_ == 0, lock_timeout_seconds, path);
    // Another run may have replaced the file while this one waited: the
    // lock then is on the old file, and the new one is opened instead.
    if (NamesFile(file.dir_fd_, file.name_, file.fd_)) return file;
    if (last) FailInUse(path, changing);
  }
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      name_(std::move(other.name_)),
      directory_(std::move(other.directory_)),
      write_error_(other.write_error_),
      mapping_(std::move(other.mapping_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(fd_);
    CloseQuietly(dir_fd_);
    fd_ = std::exchange(other.fd_, -1);
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    name_ = std::move(other.name_);
    directory_ = std::move(other.directory_);
    path_ = std::move(other.path_);
    write_error_ = other.write_error_;
    mapping_ = std::move(other.mapping_);
  }
  return *this;
}

InputFile::~InputFile() {
  CloseQuietly(fd_);
  CloseQuietly(dir_fd_);
}

std::size_t InputFile::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail(errno, FileOp::kRead);
  }
}

// The lock belongs to the descriptor, and the write-back works on it: it
// stays open until the InputFile goes.
void InputFile::FinishReading() {}

InputFile InputFile::StandardInput() {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) Fail(errno, FileOp::kOpenForReading);
  return InputFile(fd);
}

std::size_t InputFile::ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail(errno, FileOp::kRead);
  }
}

std::uint64_t InputFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno, FileOp::kRead);
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace zoruzi::host
