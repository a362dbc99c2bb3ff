// Putting the new text in place: by a new file switched with the name in
// one step where the file can be replaced so, else written where it stands
// with its former bytes kept to put back. This file owns that choice and the
// order of the steps (identity carried, text written and flushed, backup,
// switch, directory flushed); it must not decide the new bytes, and leaves
// the lock, the identity and the backup to their own files.
#include "host/write_back.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/errors.h"
#include "host/files.h"
#include "host/posix/backup.h"
#include "host/posix/identity.h"
#include "host/posix/lock.h"
#include "host/posix/open_file.h"
#include "host/posix/temporary_file.h"
#include "host/process.h"

namespace zoruzi::host {

namespace {

// Whether the name is the root of a mount (a file bind-mounted over another,
// as containers receive their configuration): no rename can replace it.
bool IsMountPoint(int dir_fd, const std::string& name) {
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx st {};
  if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) return false;
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
  (void)dir_fd;
  (void)name;
  return false;
#endif
}

// Whether the directory is append-only: a file can be created in it, and
// then neither renamed nor removed.
bool DirectoryIsAppendOnly(int dir_fd) {
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::optional<int> flags = FileFlags(fd);
  ::close(fd);
  return flags && (*flags & FS_APPEND_FL) != 0;
}

// Reads `size` bytes of `fd` from its start.
std::string ReadWhole(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(errno, FileOp::kRead);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// Switches the new file in for the file read, in one step. The two names are
// exchanged, and what the temporary name then holds must be the file read: if
// it is not (another program put something else there in the last instant),
// the exchange is undone and nothing is written. Where the file system cannot
// exchange, the name is checked and the new file renamed over it. Returns
// false when the name cannot be replaced (a mount point, another file
// system), for the caller to write in place.
bool SwitchIn(const Target& file, TemporaryFile& temporary) {
  if (::renameat2(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str(),
                  RENAME_EXCHANGE) == 0) {
    if (!NamesFile(file.dir_fd, temporary.name(), file.fd)) {
      (void)::renameat2(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str(),
                        RENAME_EXCHANGE);
      FailInUse(file.path, kReplacedMeanwhile);
    }
    temporary.Remove();  // the file read, now under the temporary name
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    if (!NamesFile(file.dir_fd, file.name, file.fd)) FailInUse(file.path, kReplacedMeanwhile);
    if (::renameat(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str()) == 0) {
      temporary.Keep();
      return true;
    }
  }
  if (errno == EBUSY || errno == EXDEV) return false;
  Fail(errno, FileOp::kRename);
}

enum class Outcome { kReplaced, kWriteInPlace };

Outcome ReplaceByRename(const Target& file, const Identity& identity, const ReplaceOptions& options,
                        const Producer& produce) {
  TemporaryFile temporary(file.dir_fd, file.directory);
  if (!temporary.Create(file.name)) {
    // A directory that takes no new file from this user, while the file
    // itself may be written.
    if (errno == EACCES || errno == EPERM) return Outcome::kWriteInPlace;
    Fail(errno, FileOp::kOpenForWriting);
  }
  if (!CarryFlags(temporary.fd(), identity) || !CarryIdentity(temporary.fd(), identity)) {
    return Outcome::kWriteInPlace;
  }
  WriteAll(temporary.fd(), produce);
  if (!RestoreAfterWrite(temporary.fd(), identity)) return Outcome::kWriteInPlace;
  Sync(temporary.fd());
  temporary.Close();
  if (!NamesFile(file.dir_fd, file.name, file.fd)) {
    FailInUse(file.path, kReplacedMeanwhile);
  }
  const std::string backup = file.name + options.BackupSuffix;
  bool backup_linked = false;
  if (!options.BackupSuffix.empty()) {
    MakingBackup(file, backup, [&] {
      backup_linked = LinkBackup(file, backup);
      if (!backup_linked) CopyBackup(file, identity, backup);
    });
  }
  if (!SwitchIn(file, temporary)) {
    // The file stays and is overwritten: a backup linked to it would be
    // overwritten with it, so it becomes a copy.
    if (backup_linked) MakingBackup(file, backup, [&] { CopyBackup(file, identity, backup); });
    return Outcome::kWriteInPlace;
  }
  SyncDirectory(file.dir_fd);
  return Outcome::kReplaced;
}

// Puts `former` back as the whole file after a failed overwrite.
void PutBack(const Target& file, const std::string& former) {
  const auto size = static_cast<off_t>(former.size());
  bool whole = true;
  for (off_t done = 0; done < size && whole;) {
    const ssize_t written =
        ::pwrite(file.fd, former.data() + done, static_cast<std::size_t>(size - done), done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      whole = false;
    else
      done += written;
  }
  whole = whole && ::ftruncate(file.fd, size) == 0 && ::fsync(file.fd) == 0;
  if (!whole) {
    Notice("zoruzi: " + file.path +
           ": the write failed and the former text could not be put back: " + std::strerror(errno));
  }
}

// Writes the new text over the file where it stands, keeping everything but
// its bytes. The room is reserved first (a full disk or the file-size limit
// is met here, before any old byte is overwritten), and the former bytes,
// held in memory, go back after any failure of the write.
void WriteInPlace(const Target& file, const Identity& identity, const ReplaceOptions& options,
                  const Producer& produce) {
  if (!NamesFile(file.dir_fd, file.name, file.fd)) {
    FailInUse(file.path, kReplacedMeanwhile);
  }
  if (!options.BackupSuffix.empty()) {
    const std::string backup = file.name + options.BackupSuffix;
    MakingBackup(file, backup, [&] { CopyBackup(file, identity, backup); });
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) Fail(errno, FileOp::kOpenForWriting);
  const std::string former = ReadWhole(file.fd, static_cast<std::size_t>(st.st_size));
  // The bytes handed over may be the file's own, mapped (see ByteSink): they
  // are copied out before the file is overwritten.
  std::string text;
  produce([&text](std::string_view bytes) { text.append(bytes); });
  const auto old_size = static_cast<off_t>(former.size());
  const auto new_size = static_cast<off_t>(text.size());
  if (new_size > old_size) {
    const int error = ::posix_fallocate(file.fd, old_size, new_size - old_size);
    if (error != 0) {
      // A reservation cut short may have grown the file: back to its size.
      if (::ftruncate(file.fd, old_size) != 0) {
      }
      Fail(error, FileOp::kWrite);
    }
  }
  try {
    WriteAll(
        file.fd, [&text](const ByteSink& sink) { sink(text); }, 0);
    if (new_size < old_size && ::ftruncate(file.fd, new_size) != 0) Fail(errno, FileOp::kWrite);
    Sync(file.fd);
  } catch (...) {
    PutBack(file, former);
    throw;
  }
}

}  // namespace

// The file was opened for writing when it was opened, or the reason it
// could not be was kept: the same answer the write-back gives first.
void CheckWritable(const InputFile& file) {
  if (file.write_error_ != 0) Fail(file.write_error_, FileOp::kOpenForWriting, file.path_);
}

void ReplaceFileContents(const InputFile& file, const ReplaceOptions& options,
                         const Producer& produce) {
  // A file this user may not write is refused now (75; 70 on a read-only
  // file system), even where its directory would take a rename.
  CheckWritable(file);
  const Target target{file.fd_, file.dir_fd_, file.name_, file.directory_, file.path_};
  const Identity identity = IdentityOf(file.fd_);
  const SignalHold hold;
  // A rename would give the other names of the file the old text, and cannot
  // replace a mount point or enter an append-only directory.
  const bool in_place = identity.st.st_nlink > 1 || IsMountPoint(file.dir_fd_, file.name_) ||
                        DirectoryIsAppendOnly(file.dir_fd_);
  if (!in_place && ReplaceByRename(target, identity, options, produce) == Outcome::kReplaced) {
    return;
  }
  WriteInPlace(target, identity, options, produce);
}

}  // namespace zoruzi::host
