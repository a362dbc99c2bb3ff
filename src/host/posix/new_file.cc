// A missing INI file made, empty, for a verb that creates it; and for a dry
// run, the look that tells whether it could be made, which makes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/files.h"
#include "host/posix/backup.h"

namespace zoruzi::host {

namespace {

void RefuseBadName(const std::string& path) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
}

// A descriptor on a directory, closed when it goes.
struct DirectoryHandle {
  int fd = -1;
  ~DirectoryHandle() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool CreateMissingFile(const std::string& path) {
  RefuseBadName(path);
  // O_EXCL: a file that appears meanwhile is never truncated, and a link
  // (even one leading nowhere) is never followed; the umask takes its part
  // of 0666 as for any file a program makes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    const int error = errno;
    throw ErrorFor(error, FileOp::kOpenForWriting, path, error == ENOENT);
  }
  ::close(fd);
  return true;
}

void RemoveCreatedFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    ::unlink(path.c_str());
  }
}

bool MissingFileCanBeMade(const std::string& path, const ReplaceOptions& options) {
  RefuseBadName(path);
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // A name ending in "/" can only be a directory: the create's own answer.
  if (name.empty()) throw ErrorFor(EISDIR, FileOp::kOpenForWriting, path);
  struct stat st {};
  // Anything under the name, a link leading nowhere too, is what
  // CreateMissingFile would leave alone, and the run opens it as it is.
  if (::lstat(path.c_str(), &st) == 0) return false;
  if (errno != ENOENT) {
    const int error = errno;
    throw ErrorFor(error, FileOp::kOpenForWriting, path);
  }
  DirectoryHandle dir;
  dir.fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    const int error = errno;
    throw ErrorFor(error, FileOp::kOpenForWriting, path, error == ENOENT);
  }
  // Making a name takes writing and searching the directory: what the
  // create would be refused (EACCES, EPERM for an immutable directory,
  // EROFS), the look is refused too, with the same reason.
  if (::faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
      throw ErrorFor(error, FileOp::kOpenForWriting, path);
    }
  }
  if (options.BackupSuffix.empty()) return true;
  // The real run backs up the empty file it made: that backup must be
  // possible beside it, as the write-back's own check asks of any file.
  const std::string backup = name + options.BackupSuffix;
  const Target probe{-1, dir.fd, name, directory, path, 0, 0, 0, FileKey{}};
  try {
    MakingBackup(probe, backup, [&] {
      CheckBackupPlace(probe, {}, backup);
      if (::fstatat(dir.fd, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode)) {
        Fail(EISDIR, FileOp::kRename);
      }
    });
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = path;
    throw;
  }
  return true;
}

}  // namespace zoruzi::host
