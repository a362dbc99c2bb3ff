// Making the backup: the link costs no copy and holds the former bytes once
// the name has the new file; the copy is for where no link can serve. This
// file owns only the backup's name and bytes: it must not write or switch
// the INI file itself.
#include "host/posix/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "host/errors.h"
#include "host/posix/identity.h"
#include "host/posix/open_file.h"
#include "host/posix/temporary_file.h"

namespace zoruzi::host {

namespace {

// Copies the first `size` bytes of `from` to `to`, in the kernel where it can.
void CopyBytes(int from, int to, std::uint64_t size) {
  off_t in = 0;
  bool in_kernel = true;
  while (static_cast<std::uint64_t>(in) < size) {
    const auto left = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - static_cast<std::uint64_t>(in), 1 << 30));
    if (in_kernel) {
      const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, left, 0);
      if (copied > 0) continue;
      if (copied == 0) break;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        Fail(errno, FileOp::kWrite);
      }
      in_kernel = false;
    }
    char buffer[64 * 1024];
    const ssize_t got = ::pread(from, buffer, std::min(left, sizeof buffer), in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(errno, FileOp::kRead);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) Fail(errno, FileOp::kWrite);
      if (written == 0) Fail(EIO, FileOp::kWrite);
      done += written;
    }
    in += got;
  }
}

}  // namespace

void CopyBackup(const Target& file, const Identity& identity, const std::string& backup) {
  TemporaryFile copy(file.dir_fd, file.directory);
  if (!copy.Create(file.name)) Fail(errno, FileOp::kOpenForWriting);
  CopyBytes(file.fd, copy.fd(), static_cast<std::uint64_t>(identity.st.st_size));
  // Without privilege the copy stays this user's: a backup is still made.
  // (A cast to void does not silence warn_unused_result under
  // _FORTIFY_SOURCE.)
  if (::fchown(copy.fd(), identity.st.st_uid, static_cast<gid_t>(-1)) != 0) {
  }
  if (::fchown(copy.fd(), static_cast<uid_t>(-1), identity.st.st_gid) != 0) {
  }
  if (::fchmod(copy.fd(), identity.st.st_mode & 07777) != 0) Fail(errno, FileOp::kOpenForWriting);
  Sync(copy.fd());
  copy.Close();
  if (::renameat(file.dir_fd, copy.name().c_str(), file.dir_fd, backup.c_str()) != 0) {
    Fail(errno, FileOp::kRename);
  }
  copy.Keep();
}

bool LinkBackup(const Target& file, const std::string& backup) {
  TemporaryFile link(file.dir_fd, file.directory);
  if (!link.Link(file.name)) {
    if (errno == EPERM || errno == EMLINK || errno == EXDEV || errno == EOPNOTSUPP ||
        errno == EACCES) {
      return false;
    }
    Fail(errno, FileOp::kOpenForWriting);
  }
  // The link was made by name: it must be the file read.
  if (!NamesFile(file.dir_fd, link.name(), file.fd)) {
    FailInUse(file.path, kReplacedMeanwhile);
  }
  if (::renameat(file.dir_fd, link.name().c_str(), file.dir_fd, backup.c_str()) != 0) {
    Fail(errno, FileOp::kRename);
  }
  // A backup that already was this file keeps it, and the rename did
  // nothing: the temporary name is still there, and goes.
  struct stat left {};
  if (::fstatat(file.dir_fd, link.name().c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0) link.Keep();
  return true;
}

}  // namespace zoruzi::host
