// What every part of the POSIX file code shares about the open INI file: how
// a failure is thrown, whether the file's name still names the file read,
// and the handles of the file the write-back works on. Internal to
// src/host/posix; takes no decision of its own (each concern's file does).
#ifndef ZORUZI_HOST_POSIX_OPEN_FILE_H_
#define ZORUZI_HOST_POSIX_OPEN_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Everything ReplaceFileContents needs of the open INI file.
struct Target {
  int fd;
  int dir_fd;
  const std::string& name;
  const std::string& directory;
  const std::string& path;
};

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_OPEN_FILE_H_
