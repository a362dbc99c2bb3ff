// What every part of the POSIX file code shares about the open INI file: how
// a failure is thrown, whether the file's name still names the file read,
// and the handles of the file the write-back works on. Internal to
// src/host/posix; takes no decision of its own (each concern's file does).
#ifndef ZORUZI_HOST_POSIX_OPEN_FILE_H_
#define ZORUZI_HOST_POSIX_OPEN_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "host/errors.h"

namespace zoruzi::host {

// Throws the program's failure for the host error `error` raised by `op`.
[[noreturn]] inline void Fail(int error, FileOp op, std::string name = std::string()) {
  throw ErrorFor(error, op, std::move(name));
}

// The file read is no longer the file the name gives, or another program
// keeps it: nothing is written, and the user is told which.
[[noreturn]] inline void FailInUse(const std::string& path, const std::string& cause) {
  throw RunTimeError{kPermissionDenied, path, cause};
}

// The cause given when the name no longer names the file read.
inline constexpr const char* kReplacedMeanwhile =
    "replaced by another program during the run; nothing written";

inline void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dir_fd`, not followed if it is a link, is the regular
// file open as `fd`.
inline bool NamesFile(int dir_fd, const std::string& name, int fd) {
  struct stat named {};
  struct stat held {};
  return ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && S_ISREG(named.st_mode) && SameFile(named, held);
}

// What `name` in `dir_fd` holds, against the file open as `fd`: 0 when it
// names that regular file, -1 when it names another file or nothing, else the
// errno of a look that failed (the answer is then unknown, and an I/O error
// is no sign of another program).
inline int NameHolds(int dir_fd, const std::string& name, int fd) {
  struct stat named {};
  struct stat held {};
  if (::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? -1 : errno;
  }
  if (::fstat(fd, &held) != 0) return errno;
  return S_ISREG(named.st_mode) && SameFile(named, held) ? 0 : -1;
}

// The cause given when another program's file took the name just after the
// new text did: that file is kept, and this run's text is not in place.
inline constexpr const char* kReplacedAfterSwitch =
    "replaced by another program just after this run's switch; its file is kept, this run's "
    "text is not in place";

// Whether `name` in `dir_fd` holds (not followed if it is a link) a file
// that is not the file open as `fd` and that is owned by that file's owner or
// by this run's user: one who may replace the file put their own in its
// place. Another user's file there is an intruder's, and is not taken for
// the file's successor.
inline bool HoldsSuccessor(int dir_fd, const std::string& name, int fd) {
  struct stat named {};
  struct stat held {};
  return ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && !SameFile(named, held) &&
         (named.st_uid == held.st_uid || named.st_uid == ::geteuid());
}

// Throws unless `name` in `dir_fd` still names the file open as `fd`: 70 when
// another file took the name, the failure of the look itself when it failed;
// nothing has been written either way.
inline void RequireNamed(int dir_fd, const std::string& name, int fd, const std::string& path) {
  const int holds = NameHolds(dir_fd, name, fd);
  if (holds == 0) return;
  if (holds < 0) FailInUse(path, kReplacedMeanwhile);
  HostFailure failure = FailureFor(holds, FileOp::kRead);
  throw RunTimeError{failure.Number, path, failure.Cause + "; nothing written"};
}

// Everything ReplaceFileContents needs of the open INI file.
struct Target {
  int fd;  // open for writing, and write-locked
  int dir_fd;
  const std::string& name;
  const std::string& directory;
  const std::string& path;
  // The file's size and modification time when it was read.
  long long size;
  long long modified_s;
  long long modified_ns;
};

// Whether a program that ignores the lock has written the file since it was
// read: its size or its modification time moved. (Not its change time: a
// new link, the backup's own, changes that and no byte.) 0 when not,
// kWrittenMeanwhile when it has (set apart from NameHolds's -1), else the
// errno of the look that failed.
inline constexpr int kWrittenMeanwhile = -2;

inline int WrittenSinceRead(const Target& file) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return errno;
  return st.st_size != file.size || st.st_mtim.tv_sec != file.modified_s ||
                 st.st_mtim.tv_nsec != file.modified_ns
             ? kWrittenMeanwhile
             : 0;
}

// The new text would drop what that program wrote: nothing is written (75).
// With `known`, the file is not looked at again. A look that fails is said
// as what it is, not as another program's doing.
inline void ThrowIfWrittenMeanwhile(const Target& file, bool known = false) {
  const int since = known ? kWrittenMeanwhile : WrittenSinceRead(file);
  if (since == 0) return;
  if (since == kWrittenMeanwhile) {
    throw RunTimeError{kPathFileAccessError, file.path,
                       "written by another program during the run; nothing written"};
  }
  const HostFailure failure = FailureFor(since, FileOp::kRead);
  throw RunTimeError{failure.Number, file.path, failure.Cause + "; nothing written"};
}

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_OPEN_FILE_H_
