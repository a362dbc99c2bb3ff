// Putting the new text in place: by a new file switched with the name in
// one step where the file can be replaced so, else written where it stands
// with its former bytes kept to put back. This file owns that choice and the
// order of the steps (identity carried, text written and flushed, backup,
// switch, directory flushed); it must not decide the new bytes, and leaves
// the lock, the identity and the backup to their own files.
#include "host/write_back.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// A failure after the new text took the name: the run must not end in
// success, and its reason says that the new text is in place.
[[noreturn]] void FailInPlace(const Target& file, const std::string& but, int error,
                              FileOp op) {
  const HostFailure failure = FailureFor(error, op);
  throw RunTimeError{failure.Number, file.path,
                     "the new text is in place, but " + but + ": " + failure.Cause, 0, true};
}

// Removes the temporary file before the run goes on or ends; one that
// cannot be removed fails the run, naming it. `switched`: it holds the former
// text, the new text being in place.
void RemoveTemporary(const Target& file, TemporaryFile& temporary, bool switched) {
  const std::string name = file.directory + "/" + temporary.name();
  const int error = temporary.TryRemove();
  if (error == 0) return;
  if (switched) FailInPlace(file, "the former text stays in the temporary file " + name, error,
                            FileOp::kWrite);
  const HostFailure failure = FailureFor(error, FileOp::kWrite);
  throw RunTimeError{failure.Number, file.path,
                     "the temporary file " + name + " cannot be removed: " + failure.Cause +
                         "; nothing written"};
}

// The new text is in place: an older backup set aside goes; one that
// cannot be removed fails the run, naming where it stays.
void SettleBackup(const Target& file, std::optional<PendingBackup>& pending) {
  if (!pending) return;
  std::string aside;
  if (const int error = pending->Settle(aside); error != 0) {
    FailInPlace(file, "the older backup stays in the temporary file " + aside, error, FileOp::kWrite);
  }
}

// Switches the new file (`written`, its inode, which a descriptor held open
// keeps from being another file's) in for the file read, in one step. The two
// names are exchanged; then the temporary name must hold the file read, as
// it was read, and the name the file written: if not (another program wrote
// the file, or put something else there in the last instant, as whoever may
// write the directory can), or if that cannot be seen, the exchange is
// undone and nothing is written. Where
// the file system cannot exchange, the names are checked and the new file
// renamed over the name. Returns false when the name cannot be replaced (a
// mount point, another file system), for the caller to write in place; true
// with the file read under the temporary name where the names were
// exchanged, for the caller to remove once the backup is settled.
bool SwitchIn(const Target& file, TemporaryFile& temporary, FileKey written, bool looked) {
  // The last look before the switch, as close to it as can be: a program
  // that ignores the lock and wrote the file meanwhile would lose its bytes.
  // (`looked`: the caller's look at the name, just before, was that look.)
  if (!looked) ThrowIfWrittenMeanwhile(file);
  if (::renameat2(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str(),
                  RENAME_EXCHANGE) == 0) {
    // What came out must be the file read, as it was read (a write that came
    // between the last look and the exchange shows here), and what went in
    // the file written.
    // The look at the temporary name sees the file read itself: its size and
    // time there are the file's.
    struct stat former {};
    int holds = NameHolds(file.dir_fd, temporary.name(), file.key, &former);
    if (holds == 0) {
      holds = NameHolds(file.dir_fd, file.name, written);
      // The file read came out, but the name now holds a third file, of
      // the file's owner or this user: another program (mv, sed -i) renamed
      // its own file over the name right after the exchange. That file is
      // the newest, and stays; exchanging back would hand it to the
      // temporary name, to be removed with it.
      if (holds < 0 && HoldsSuccessor(file.dir_fd, file.name, file.fd)) {
        RemoveTemporary(file, temporary, false);
        FailInUse(file.path, kReplacedAfterSwitch);
      }
    }
    if (holds == 0 && MovedSinceRead(file, former)) holds = kWrittenMeanwhile;
    if (holds != 0) {
      if (::renameat2(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str(),
                      RENAME_EXCHANGE) != 0) {
        // What the temporary name holds is not known for sure: it stays.
        const int error = errno;
        const std::string left = file.directory + "/" + temporary.name();
        temporary.Keep();
        FailInPlace(file,
                    (holds < 0 ? std::string("another program changed the file meanwhile")
                               : "it could not be checked (" +
                                     FailureFor(holds, FileOp::kRead).Cause + ")") +
                        ", and the switch could not be undone: the former text stays in " + left,
                    error, FileOp::kRename);
      }
      if (holds == kWrittenMeanwhile) ThrowIfWrittenMeanwhile(file, true);
      if (holds < 0) FailInUse(file.path, kReplacedMeanwhile);
      const HostFailure failure = FailureFor(holds, FileOp::kRead);
      throw RunTimeError{failure.Number, file.path, failure.Cause + "; nothing written"};
    }
    return true;  // the caller removes the file read, now under the temporary name
  }
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    RequireNamed(file.dir_fd, file.name, file.key, file.path);
    RequireNamed(file.dir_fd, temporary.name(), written, file.path);
    if (::renameat(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str()) == 0) {
      temporary.Keep();
      return true;
    }
  }
  if (errno == EBUSY || errno == EXDEV) return false;
  Fail(errno, FileOp::kRename, file.path);
}

// Makes the backup, a link where `link` and one can be made, else a copy,
// and gives it its name, before the file is changed.
void MakeBackup(const Target& file, const Identity& identity, const std::string& backup,
                PendingBackup& pending, bool link) {
  MakingBackup(file, backup, [&] {
    const bool linked = link && pending.Link();
    if (!linked) pending.Copy(identity);
    if (const int error = pending.Place(); error != 0) Fail(error, FileOp::kRename);
    // A copy is a new name in the directory, which must be on disk before
    // the file is overwritten; a link's name goes to disk with the switch.
    if (linked) return;
    if (const int error = SyncDirectory(file.dir_fd); error != 0) Fail(error, FileOp::kSync);
  });
}

enum class Outcome { kReplaced, kWriteInPlace };

// A descriptor closed when it goes.
struct HeldDescriptor {
  int fd = -1;
  ~HeldDescriptor() { CloseQuietly(fd); }
};

Outcome ReplaceByRename(const Target& file, const Identity& identity, const ReplaceOptions& options,
                        const Producer& produce) {
  TemporaryFile temporary(file.dir_fd, file.directory);
  if (!temporary.Create(file.name)) {
    // A directory that takes no new file from this user, while the file
    // itself may be written.
    if (errno == EACCES || errno == EPERM) return Outcome::kWriteInPlace;
    Fail(errno, FileOp::kOpenForWriting);
  }
  // Written in place after all: the temporary file goes first.
  const auto in_place = [&] {
    RemoveTemporary(file, temporary, false);
    return Outcome::kWriteInPlace;
  };
  struct stat made {};  // the new file, as its identity was checked
  if (!CarryFlags(temporary.fd(), identity) || !CarryIdentity(temporary.fd(), identity, &made)) {
    return in_place();
  }
  WriteAll(temporary.fd(), produce);
  if (!RestoreAfterWrite(temporary.fd(), identity)) return in_place();
  Sync(temporary.fd());
  const HeldDescriptor written{::fcntl(temporary.fd(), F_DUPFD_CLOEXEC, 0)};
  if (written.fd < 0) Fail(errno, FileOp::kOpenForWriting);
  // Locked before it takes the name, and until this run is done with it: a
  // run that opens it there waits, rather than editing and replacing it
  // while the switch is being checked (this run would take that for another
  // program's file and say its own text is not in place). A file system
  // without flock goes without, as it does for the file read.
  if (::flock(written.fd, LOCK_EX | LOCK_NB) != 0) {
  }
  temporary.Close();
  // Without a backup to make first, this look at the name is also the last
  // look for a write before the switch.
  const bool backup_first = !options.BackupSuffix.empty();
  if (backup_first) {
    RequireNamed(file.dir_fd, file.name, file.key, file.path);
  } else {
    RequireUnchanged(file);
  }
  const std::string backup = file.name + options.BackupSuffix;
  std::optional<PendingBackup> pending;
  if (backup_first) {
    pending.emplace(file, backup);
    MakeBackup(file, identity, backup, *pending, true);
  }
  // Written in place after all: that write makes its own backup, a copy (a
  // link would be overwritten with the file); this one gives the older
  // backup its name back as it goes.
  if (!SwitchIn(file, temporary, KeyOf(made), !backup_first)) return in_place();
  SettleBackup(file, pending);
  RemoveTemporary(file, temporary, true);  // the file read, if the names were exchanged
  if (const int error = SyncDirectory(file.dir_fd); error != 0) {
    FailInPlace(file, "the directory could not be flushed to disk", error, FileOp::kSync);
  }
  return Outcome::kReplaced;
}

// The most of the former bytes past the end of the new text that an
// in-place write holds in memory to put back: more is left on disk until
// the new text is flushed, and cut only then (see WriteInPlace).
constexpr off_t kMostTailHeld = off_t{16} << 20;

// Puts `former` back over the start of the file after a failed overwrite,
// and the file's former size: the bytes past `former` were never
// overwritten, or are in `former` too.
void PutBack(const Target& file, const std::string& former, off_t size) {
  const auto held = static_cast<off_t>(former.size());
  bool whole = true;
  for (off_t done = 0; done < held && whole;) {
    const ssize_t written =
        ::pwrite(file.fd, former.data() + done, static_cast<std::size_t>(held - done), done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      whole = false;
    else
      done += written;
  }
  struct stat st {};
  whole = whole && ::fstat(file.fd, &st) == 0 && st.st_size >= size;
  whole = whole && ::ftruncate(file.fd, size) == 0 && ::fsync(file.fd) == 0;
  if (!whole) {
    Notice("zoruzi: " + file.path +
           ": the write failed and the former text could not be put back: " + std::strerror(errno));
  }
}

// True when some of the file takes no room on the disk: bytes written there
// would take room it does not have.
bool HasHoles(const struct stat& st) {
  return st.st_blocks * off_t{512} < st.st_size;
}

// Appends `tail` bytes of empty lines to `text`: whole BlankLines, then
// ShortBlankLines for the rest; nothing when the two cannot make it exactly
// (a UTF-16 file of an odd size) or there is no filler to use.
void AppendFiller(const ReplaceOptions& options, off_t tail, std::string& text) {
  const std::string& line = options.BlankLine;
  const std::string& short_line = options.ShortBlankLine;
  if (tail <= 0 || line.empty() || short_line.empty()) return;
  const auto size = static_cast<std::size_t>(tail);
  const std::size_t lines = size / line.size();
  const std::size_t rest = size % line.size();
  if (rest % short_line.size() != 0) return;
  text.reserve(text.size() + size);
  for (std::size_t i = 0; i < lines; ++i) text.append(line);
  for (std::size_t i = 0; i < rest / short_line.size(); ++i) text.append(short_line);
}

// Reserves the room for `new_size` bytes without changing the file's size
// (so a kill before the write leaves no NULs at its end), and meets the
// file-size limit before any byte is written. A file system that cannot
// reserve is written without: a full disk is then met during the write, and
// the former bytes go back.
void Reserve(const Target& file, off_t old_size, off_t new_size) {
  if (new_size <= old_size) return;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(new_size) > limit.rlim_cur) {
    Fail(EFBIG, FileOp::kWrite);
  }
  for (;;) {
    if (::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, new_size) == 0) return;
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return;
    Fail(errno, FileOp::kWrite);
  }
}

// Writes the new text over the file where it stands, keeping everything but
// its bytes. The room is reserved first (a full disk or the file-size limit
// is met here, before any old byte is overwritten), and the former bytes go
// back after any failure of the write. Memory: the new text, and the former
// bytes it overwrites; of the former bytes past its end, up to
// kMostTailHeld. A longer tail (a sparse file, or one whose text a Ctrl-Z
// ends early) stays on disk while the new text is written and flushed, and
// is cut off only then: only a failure of the last flush, after that cut,
// could then not put it back, and is said on standard error.
void WriteInPlace(const Target& file, const Identity& identity, const ReplaceOptions& options,
                  const Producer& produce) {
  RequireNamed(file.dir_fd, file.name, file.key, file.path);
  // Writing the file where it stands clears what this user could not set
  // again: refused before anything is written.
  if (identity.capability_unread != 0) {
    const HostFailure unread = FailureFor(identity.capability_unread, FileOp::kRead);
    throw RunTimeError{unread.Number, file.path,
                       "its file capability could not be read, and a write where it stands "
                       "would lose it: " + unread.Cause + "; nothing written"};
  }
  if (const char* lost = LostByWriting(identity)) {
    throw RunTimeError{kPathFileAccessError, file.path,
                       std::string("written where it stands, the file would lose ") + lost +
                           ", which this user cannot set again; nothing written"};
  }
  const std::string backup = file.name + options.BackupSuffix;
  std::optional<PendingBackup> pending;
  if (!options.BackupSuffix.empty()) {
    pending.emplace(file, backup);
    MakeBackup(file, identity, backup, *pending, false);
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) Fail(errno, FileOp::kOpenForWriting);
  // The bytes handed over may be the file's own, mapped (see ByteSink): they
  // are copied out before the file is overwritten.
  std::string text;
  produce([&text](std::string_view bytes) { text.append(bytes); });
  const auto old_size = static_cast<off_t>(st.st_size);
  const auto new_size = static_cast<off_t>(text.size());
  const bool tail_held = old_size - new_size <= kMostTailHeld;
  const std::string former = ReadWhole(
      file.fd, static_cast<std::size_t>(tail_held ? old_size : std::min(old_size, new_size)));
  // The last look before the overwrite (the reservation may move the
  // modification time itself).
  ThrowIfWrittenMeanwhile(file);
  Reserve(file, old_size, new_size);
  // One piece: the filler goes to the disk in the same write as the last
  // bytes of the text, so no kill finds the text ended and the tail not yet
  // covered.
  if (tail_held && !HasHoles(st)) AppendFiller(options, old_size - new_size, text);
  try {
    WriteAll(
        file.fd, [&text](const ByteSink& sink) { sink(text); }, 0);
    if (!tail_held) Sync(file.fd);
    if (new_size < old_size && ::ftruncate(file.fd, new_size) != 0) Fail(errno, FileOp::kWrite);
    Sync(file.fd);
  } catch (RunTimeError& failure) {
    // The former bytes back, the write cleared their set-id bits and
    // capability as it would have the new text's.
    PutBack(file, former, old_size);
    if (!RestoreAfterWrite(file.fd, identity)) {
      if (failure.Cause.empty()) failure.Cause = DefaultCause(failure.Number);
      failure.Cause += "; the former text is back, but its set-id bits or file capability could "
                       "not be set again";
    }
    throw;
  } catch (...) {
    PutBack(file, former, old_size);
    RestoreAfterWrite(file.fd, identity);
    throw;
  }
  SettleBackup(file, pending);
  if (!RestoreAfterWrite(file.fd, identity)) {
    FailInPlace(file, "its set-id bits or file capability could not be set again", errno,
                FileOp::kWrite);
  }
}

}  // namespace

// The open INI file as the write-back works on it, writing through `fd`
// (the file read, or its descriptor open for writing).
Target TargetOf(const InputFile& file, int fd) {
  return Target{fd,
                file.dir_fd_,
                file.name_,
                file.directory_,
                file.path_,
                file.read_.size,
                file.read_.modified_s,
                file.read_.modified_ns,
                FileKey{static_cast<dev_t>(file.read_.dev), static_cast<ino_t>(file.read_.ino)}};
}

// Asks the kernel whether this user may write the file, opening nothing:
// the same refusals opening it for writing would meet (75 for permission,
// 70 for a read-only file system or a file in use). Access rights say
// nothing of an append-only file, which no open for writing (but for
// appending) gets: its flags do. Then whether the backup may be made,
// before anything is: where it may not be made at all (CheckBackupPlace),
// where a directory holds its name, and where this user may not add a name
// to the directory.
void CheckWritable(const InputFile& file, const ReplaceOptions& options, bool dry) {
  if (file.write_error_ != 0) Fail(file.write_error_, FileOp::kOpenForWriting, file.path_);
  if (!file.locked_for_writing_) {
    if (::faccessat(file.dir_fd_, file.name_.c_str(), W_OK, AT_EACCESS) != 0) {
      const int error = errno;
      if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY) {
        Fail(error, FileOp::kOpenForWriting, file.path_);
      }
    }
    const std::optional<int> flags = dry ? FileFlags(file.fd_) : std::nullopt;
    if (flags && (*flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
      Fail(EPERM, FileOp::kOpenForWriting, file.path_);
    }
  }
  if (options.BackupSuffix.empty()) return;
  const std::string backup = file.name_ + options.BackupSuffix;
  const Target probe = TargetOf(file, file.fd_);
  MakingBackup(probe, backup, [&] {
    CheckBackupPlace(probe, file.link_owners_, backup);
    struct stat existing {};
    if (::fstatat(file.dir_fd_, backup.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode)) {
      Fail(EISDIR, FileOp::kRename);
    }
    if (::faccessat(file.dir_fd_, ".", W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
      Fail(errno, FileOp::kOpenForWriting);
    }
  });
}

namespace {

// A run killed while it made its backup's link left that link under a
// temporary name: the file would keep two names, and every later run would
// write it in place. Under the write lock no run is making one now, so each
// such link is a leftover, and goes; one that cannot be removed stays, and
// the file is written in place.
// `held`: a look at the file under the write lock. Returns whether a link
// was removed (the file's link count is then no longer the one seen).
bool RemoveLeftoverLinks(const Target& file, const struct stat& held) {
  if (held.st_nlink <= 1) return false;
  bool removed = false;
  for (const std::string& name : LeftoverLinks(file.dir_fd, file.name, held)) {
    removed = ::unlinkat(file.dir_fd, name.c_str(), 0) == 0 || removed;
  }
  return removed;
}

// The descriptor the write-back writes with, open for writing and
// write-locked; closed (the lock let go) when it goes.
class WriteHandle {
 public:
  WriteHandle() = default;
  ~WriteHandle() { CloseQuietly(fd_); }
  WriteHandle(const WriteHandle&) = delete;
  WriteHandle& operator=(const WriteHandle&) = delete;
  int fd_ = -1;
};

// Opens the INI file for writing, now that there is something to write,
// and trades the read lock for the write lock. The file must still be the
// file read, unchanged: the name may have been swapped (70), or a program
// that ignores the lock may have written it (75), while the run held only
// the read lock.
int OpenForWriting(int read_fd, FileKey read, int dir_fd, const std::string& name,
                   const std::string& path, WriteHandle& handle, LockWait& wait) {
  handle.fd_ = ::openat(dir_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                                                  O_CLOEXEC);
  if (handle.fd_ < 0) {
    const int error = errno;
    if (error == ENOENT || error == ELOOP || error == ENXIO) FailInUse(path, kReplacedMeanwhile);
    Fail(error, FileOp::kOpenForWriting, path);
  }
  // The file read is `read`, its inode known since it was opened.
  struct stat writing {};
  if (::fstat(handle.fd_, &writing) != 0) Fail(errno, FileOp::kRead, path);
  if (writing.st_dev != read.dev || writing.st_ino != read.ino) {
    FailInUse(path, kReplacedMeanwhile);
  }
  // Of the flags F_SETFL sets, the open gave only O_NONBLOCK.
  ::fcntl(handle.fd_, F_SETFL, 0);
  if (const int error = DropRecordLock(read_fd); error != 0) Fail(error, FileOp::kLock, path);
  TakeRecordLock(handle.fd_, F_WRLCK, wait);
  return handle.fd_;
}

}  // namespace

void ReplaceFileContents(const InputFile& file, const ReplaceOptions& options,
                         const Producer& produce) {
  // A file this user may not write is refused now (75; 70 on a read-only
  // file system), even where its directory would take a rename, and so is
  // a backup that cannot be made. Without a backup to check first, the
  // open for writing just below is that refusal, with the same numbers:
  // the kernel is not asked beforehand whether this user may write.
  if (!options.BackupSuffix.empty() || file.write_error_ != 0) {
    CheckWritable(file, options, false);
  }
  const FileKey key = TargetOf(file, file.fd_).key;
  WriteHandle handle;
  int fd = file.fd_;
  if (!file.locked_for_writing_) {
    const auto deadline = LockClock::time_point(std::chrono::nanoseconds(file.lock_deadline_ns_));
    LockWait wait{deadline - std::chrono::seconds(std::max(file.lock_timeout_seconds_, 0)),
                  deadline, file.lock_timeout_seconds_, file.told_waiting_, file.path_};
    fd = OpenForWriting(file.fd_, key, file.dir_fd_, file.name_, file.path_, handle, wait);
  }
  const Target target = TargetOf(file, fd);
  // One look at the name under the write lock: still the file read, not
  // written since, and (the name's inode being the file) its mode, owners
  // and links as the identity carries them, unless a leftover link went.
  struct stat now {};
  RequireUnchanged(target, &now);
  const bool relinked = RemoveLeftoverLinks(target, now);
  const Identity identity = IdentityOf(fd, relinked ? nullptr : &now);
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
