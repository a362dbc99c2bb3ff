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

inline void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The inode an open descriptor holds: it cannot change while the descriptor
// stays open, so it is read once and then compared with what a name holds,
// without asking the kernel about the descriptor again.
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
};

inline FileKey KeyOf(const struct stat& st) { return FileKey{st.st_dev, st.st_ino}; }

// What `name` in `dir_fd` holds, against the regular file `key`: 0 when it
// names that file, -1 when it names another file or nothing, else the errno
// of a look that failed (the answer is then unknown, and an I/O error is no
// sign of another program). With `named`, what the look saw: when it is the
// file, its size and times are the file's own at that moment.
inline int NameHolds(int dir_fd, const std::string& name, FileKey key,
                     struct stat* named = nullptr) {
  struct stat seen {};
  if (::fstatat(dir_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? -1 : errno;
  }
  if (named != nullptr) *named = seen;
  return S_ISREG(seen.st_mode) && seen.st_dev == key.dev && seen.st_ino == key.ino ? 0 : -1;
}

// The same against the file open as `fd`, whose inode is not known yet.
inline int NameHolds(int dir_fd, const std::string& name, int fd) {
  struct stat held {};
  if (::fstat(fd, &held) != 0) return errno;
  return NameHolds(dir_fd, name, KeyOf(held));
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

// Throws for what NameHolds answered, unless 0: 70 when another file took
// the name, the failure of the look itself when it failed; nothing has been
// written either way.
inline void ThrowUnlessNamed(int holds, const std::string& path) {
  if (holds == 0) return;
  if (holds < 0) FailInUse(path, kReplacedMeanwhile);
  HostFailure failure = FailureFor(holds, FileOp::kRead);
  throw RunTimeError{failure.Number, path, failure.Cause + "; nothing written"};
}

// Throws unless `name` in `dir_fd` still names the file `key` (or the file
// open as `fd`), as ThrowUnlessNamed says.
inline void RequireNamed(int dir_fd, const std::string& name, FileKey key,
                         const std::string& path) {
  ThrowUnlessNamed(NameHolds(dir_fd, name, key), path);
}
inline void RequireNamed(int dir_fd, const std::string& name, int fd, const std::string& path) {
  ThrowUnlessNamed(NameHolds(dir_fd, name, fd), path);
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
  FileKey key;  // the inode of `fd`, the file read
};

// Whether a program that ignores the lock has written the file since it was
// read: its size or its modification time moved. (Not its change time: a
// new link, the backup's own, changes that and no byte.) 0 when not,
// kWrittenMeanwhile when it has (set apart from NameHolds's -1), else the
// errno of the look that failed.
inline constexpr int kWrittenMeanwhile = -2;

// Whether `st`, a look at the file, shows it written since it was read.
inline bool MovedSinceRead(const Target& file, const struct stat& st) {
  return st.st_size != file.size || st.st_mtim.tv_sec != file.modified_s ||
         st.st_mtim.tv_nsec != file.modified_ns;
}

inline int WrittenSinceRead(const Target& file) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return errno;
  return MovedSinceRead(file, st) ? kWrittenMeanwhile : 0;
}

// The new text would drop what that program wrote: nothing is written (75).
// With `known`, the file is not looked at again. A look that fails is said
// as what it is, not as another program's doing.
inline void ThrowIfWrittenMeanwhile(const Target& file, bool known = false) {
  const int since = known ? kWrittenMeanwhile : WrittenSinceRead(file);
  if (since == 0) return;
  if (since == kWrittenMeanwhile) {
    throw RunTimeError{kPathFileAccessError, file.path, kWrittenMeanwhileCause};
  }
  const HostFailure failure = FailureFor(since, FileOp::kRead);
  throw RunTimeError{failure.Number, file.path, failure.Cause + "; nothing written"};
}

// Throws unless the name still holds the file read, and the file is not
// written since it was read: RequireNamed, then ThrowIfWrittenMeanwhile, in
// one look, the name's inode being the file's own. With `seen`, that look.
inline void RequireUnchanged(const Target& file, struct stat* seen = nullptr) {
  struct stat named {};
  ThrowUnlessNamed(NameHolds(file.dir_fd, file.name, file.key, &named), file.path);
  if (MovedSinceRead(file, named)) ThrowIfWrittenMeanwhile(file, true);
  if (seen != nullptr) *seen = named;
}

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_OPEN_FILE_H_
