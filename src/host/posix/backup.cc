// Making the backup: the link costs no copy and holds the former bytes once
// the name has the new file; the copy is for where no link can serve. This
// file owns only the backup's name and bytes: it must not write or switch
// the INI file itself.
#include "host/posix/backup.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/posix/identity.h"
#include "host/posix/open_file.h"
#include "host/posix/temporary_file.h"
#include "host/process.h"

namespace zoruzi::host {

namespace {

// Copies bytes [at, end) of `from` to the same place of `to`, in the kernel
// where it can.
void CopyRange(int from, int to, off_t at, off_t end) {
  bool in_kernel = true;
  while (at < end) {
    const auto left = static_cast<std::size_t>(std::min<off_t>(end - at, off_t{1} << 30));
    if (in_kernel) {
      off_t in = at;
      off_t out = at;
      const ssize_t copied = ::copy_file_range(from, &in, to, &out, left, 0);
      if (copied > 0) {
        at += copied;
        continue;
      }
      if (copied == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        Fail(errno, FileOp::kWrite);
      }
      in_kernel = false;
    }
    char buffer[64 * 1024];
    const ssize_t got = ::pread(from, buffer, std::min(left, sizeof buffer), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(errno, FileOp::kRead);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written =
          ::pwrite(to, buffer + done, static_cast<std::size_t>(got - done), at + done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) Fail(errno, FileOp::kWrite);
      if (written == 0) Fail(EIO, FileOp::kWrite);
      done += written;
    }
    at += got;
  }
}

// Copies the first `size` bytes of `from` to `to`, keeping its holes: only
// the parts holding data are copied, and the size is set after, so that a
// sparse file's copy takes no more room than the file. A file system that
// cannot tell its holes gives the whole file as data.
void CopyBytes(int from, int to, std::uint64_t size) {
  const auto end = static_cast<off_t>(size);
  for (off_t at = 0; at < end;) {
    off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;
    if (data >= end) break;
    off_t hole = ::lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    CopyRange(from, to, data, hole);
    at = hole;
  }
  if (::ftruncate(to, end) != 0) Fail(errno, FileOp::kWrite);
}

}  // namespace

PendingBackup::PendingBackup(const Target& file, std::string backup)
    : file_(file), backup_(std::move(backup)), temporary_(file.dir_fd, file.directory) {}

bool PendingBackup::Link() {
  if (!temporary_.Link(file_.name)) {
    if (errno == EPERM || errno == EMLINK || errno == EXDEV || errno == EOPNOTSUPP ||
        errno == EACCES) {
      return false;
    }
    Fail(errno, FileOp::kOpenForWriting);
  }
  // The link was made by name: it must be the file read.
  RequireNamed(file_.dir_fd, temporary_.name(), file_.key, file_.path);
  linked_ = true;
  return true;
}

void PendingBackup::Copy(const Identity& identity) {
  if (!temporary_.Create(file_.name)) Fail(errno, FileOp::kOpenForWriting);
  CopyBytes(file_.fd, temporary_.fd(), static_cast<std::uint64_t>(identity.st.st_size));
  // Without privilege the copy stays this user's: a backup is still made.
  // (A cast to void does not silence warn_unused_result under
  // _FORTIFY_SOURCE.)
  if (::fchown(temporary_.fd(), identity.st.st_uid, static_cast<gid_t>(-1)) != 0) {
  }
  if (::fchown(temporary_.fd(), static_cast<uid_t>(-1), identity.st.st_gid) != 0) {
  }
  const bool faithful = CarryXattrs(temporary_.fd(), identity);
  // The mode after the ACL, as for the replacement: it sets the mask back
  // from the group bits.
  const mode_t mode = identity.st.st_mode & (faithful ? 07777 : 0700);
  if (::fchmod(temporary_.fd(), mode) != 0) Fail(errno, FileOp::kOpenForWriting);
  Sync(temporary_.fd());
  temporary_.Close();
  linked_ = false;
}

int PendingBackup::Place() {
  if (::fstatat(file_.dir_fd, temporary_.name().c_str(), &placed_, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  struct stat older {};
  const bool has_older =
      ::fstatat(file_.dir_fd, backup_.c_str(), &older, AT_SYMLINK_NOFOLLOW) == 0;
  if (has_older) {
    // An exchange would put a directory there aside: it is refused as a
    // rename over it would be.
    if (S_ISDIR(older.st_mode)) return EISDIR;
    if (::renameat2(file_.dir_fd, temporary_.name().c_str(), file_.dir_fd, backup_.c_str(),
                    RENAME_EXCHANGE) == 0) {
      exchanged_ = true;  // the temporary name now holds the older backup
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) {
      return errno;
    }
  }
  // No older backup, or no exchange here: the older one is replaced now.
  if (::renameat(file_.dir_fd, temporary_.name().c_str(), file_.dir_fd, backup_.c_str()) != 0) {
    return errno;
  }
  // A backup that already was this file keeps it, and the rename did
  // nothing: the temporary name is still there, and goes.
  struct stat left {};
  if (::fstatat(file_.dir_fd, temporary_.name().c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0) {
    temporary_.Keep();
  }
  fresh_ = !has_older;
  return 0;
}

int PendingBackup::Settle(std::string& aside) {
  exchanged_ = false;
  fresh_ = false;
  aside = file_.directory + "/" + temporary_.name();
  return temporary_.TryRemove();
}

PendingBackup::~PendingBackup() {
  if (fresh_) {
    // The run failed, and there was no backup before it: none is left.
    struct stat now {};
    if (::fstatat(file_.dir_fd, backup_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(now, placed_)) {
      ::unlinkat(file_.dir_fd, backup_.c_str(), 0);
    }
    return;
  }
  if (!exchanged_) return;
  // The run failed: the older backup takes its name back, and the former
  // bytes, still the file's, go.
  if (::renameat2(file_.dir_fd, temporary_.name().c_str(), file_.dir_fd, backup_.c_str(),
                  RENAME_EXCHANGE) != 0) {
    Notice("zoruzi: " + file_.path + ": the older backup stays in " + file_.directory + "/" +
           temporary_.name() + ": " + std::strerror(errno));
    temporary_.Keep();
  }
}

void CheckBackupPlace(const Target& file, const std::vector<unsigned>& owners,
                      const std::string& backup) {
  if (DirectoryIsAppendOnly(file.dir_fd)) {
    throw RunTimeError{kPathFileAccessError, std::string(), "the directory is append-only"};
  }
  if (owners.empty()) return;
  struct stat dir {};
  if (::fstat(file.dir_fd, &dir) != 0) Fail(errno, FileOp::kOpenForWriting);
  struct stat existing {};
  const bool exists = ::fstatat(file.dir_fd, backup.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  for (const unsigned owner : owners) {
    const bool owns_directory = dir.st_uid == owner;
    bool may = owns_directory || (dir.st_mode & S_IWOTH) != 0;
    if (may && exists && (dir.st_mode & S_ISVTX) != 0 && !owns_directory) {
      may = existing.st_uid == owner;
    }
    if (!may) {
      throw RunTimeError{kPathFileAccessError, std::string(),
                         "the owner of a link on the way to the file could not make it there"};
    }
  }
}

}  // namespace zoruzi::host
