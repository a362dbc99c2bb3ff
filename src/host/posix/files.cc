// Opening a file and reading it: the pattern file or the INI file, each
// resolved once, opened, checked (the INI file against its name) and the
// INI file locked. This file owns
// the order of those steps and the InputFile's descriptors; it must not
// write a file, and leaves resolving names, the lock and the write-back to
// resolve.cc, lock.cc and write_back.cc.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/posix/lock.h"
#include "host/posix/open_file.h"
#include "host/posix/resolve.h"
#include "host/posix/temporary_file.h"

namespace zoruzi::host {

namespace {

// The file systems of the kernel's own files: what reads as a file there
// is made up on each read, and what is written is handed to the kernel.
bool IsKernelFileSystem(long type) {
  switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// A file of /proc or /sys is no file on disk: no temporary file can be made
// beside it, and writing it "in place" hands bytes to the kernel. Such a
// file is known by its file system, or, on one not known here, by a size of
// 0 with bytes to read.
void RefuseKernelFile(int fd, const struct stat& held, const std::string& path) {
  struct statfs fs {};
  bool kernel = ::fstatfs(fd, &fs) == 0 && IsKernelFileSystem(static_cast<long>(fs.f_type));
  char byte = 0;
  if (!kernel && held.st_size == 0) kernel = ::pread(fd, &byte, 1, 0) == 1;
  if (kernel) {
    throw RunTimeError{kPathFileAccessError, path,
                       "a file of the kernel (/proc, /sys), not a file on disk"};
  }
}

// A file with other hard links, named in a directory that someone besides
// the file's owner may write: that someone may have made this name for a
// file they cannot write (in advance, or where hard links are not
// protected), to have the run write or show it. The group bits stand for an
// ACL's grants too (they are its mask).
void RefusePlantedLink(int dir_fd, const struct stat& held, const std::string& name,
                       const std::string& path) {
  if (held.st_nlink <= 1) return;
  struct stat dir {};
  if (::fstat(dir_fd, &dir) != 0) Fail(errno, FileOp::kOpenForReading);
  if (dir.st_uid == held.st_uid && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
  // A run killed while it made its backup's link leaves that link under a
  // temporary name: it is no one's planted name, and is not counted. (The
  // name run on and the file's own name elsewhere still make two.)
  if (held.st_nlink - LeftoverLinks(dir_fd, name, held).size() <= 1) return;
  throw RunTimeError{kPathFileAccessError, path,
                     "a hard link in a directory that others may write; the file has other "
                     "names and is not written"};
}

// Opens the pattern file as the INI file's name is followed (a link another
// user owns leads only to that user's files), and only when it is a regular
// file or a pipe: opening a device can have effects of its own. The file is
// first opened as a path only, checked, then opened for reading through
// that very descriptor (/proc/self/fd), so that no swap of the name can
// slip a device in; without /proc it is opened by name and checked after.
// A FIFO's open waits for its writer, as a pipe's reader does.
int OpenPattern(const std::string& path) {
  constexpr const char* kNotAFile = "not a regular file or a pipe";
  // A name of the working directory that is no link has nothing to walk:
  // the name is opened as a path at once, and the look at what it opened
  // is the look the walk would have taken first. A link is walked.
  const bool bare = path.find('/') == std::string::npos && path != "." && path != "..";
  bool walk = !bare;
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt >= 100;
    std::optional<Resolved> found;
    if (walk) {
      found = Resolve(path, "is a directory", false);
    } else {
      found.emplace();
      found->dir_fd = AT_FDCWD;
      found->name = path;
    }
    if (!found) {
      if (!last) continue;
      FailInUse(path, "keeps being replaced by another program");
    }
    int handle = found->file_fd;
    if (handle < 0) {
      handle = ::openat(found->dir_fd, found->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    const int error = errno;
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0) {
      CloseQuietly(found->dir_fd);
      // Not opened without a walk: the name is missing, as the walk's look
      // would have found.
      if (walk && !last && (error == ENOENT || error == ELOOP)) continue;
      FailOpenForReading(error, path);
    }
    if (S_ISLNK(st.st_mode) && !walk) {
      CloseQuietly(handle);
      walk = true;
      continue;
    }
    if (S_ISLNK(st.st_mode) && !last) {  // a link put there since it was looked at
      CloseQuietly(handle);
      CloseQuietly(found->dir_fd);
      continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
      CloseQuietly(handle);
      CloseQuietly(found->dir_fd);
      if (S_ISDIR(st.st_mode)) Fail(EISDIR, FileOp::kOpenForReading, path);
      throw RunTimeError{kPathFileAccessError, path, kNotAFile};
    }
    for (const uid_t owner : found->owners) {
      if (st.st_uid != owner) {
        CloseQuietly(handle);
        CloseQuietly(found->dir_fd);
        FailForeignLink(path);
      }
    }
    const std::string through = "/proc/self/fd/" + std::to_string(handle);
    int fd = -1;
    do {
      fd = ::open(through.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT && found->file_fd < 0) {  // no /proc
      do {
        fd = ::openat(found->dir_fd, found->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY |
                                                              O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      struct stat opened {};
      if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameFile(opened, st))) {
        CloseQuietly(fd);
        CloseQuietly(handle);
        CloseQuietly(found->dir_fd);
        if (!last) continue;
        FailInUse(path, "keeps being replaced by another program");
      }
    }
    const int open_error = errno;
    CloseQuietly(handle);
    CloseQuietly(found->dir_fd);
    if (fd < 0) FailOpenForReading(open_error, path);
    return fd;
  }
}

// Locks the INI file open for reading as `file.fd_` against other runs and
// other programs' writes (see Kind::kIniFile). Where flock cannot exclude,
// the file is opened for writing (when this user may) and write-locked from
// the start instead. Returns false when the name was found to lead to
// another file meanwhile, for the caller to open it again.
bool LockForReading(int& fd, int& write_error, bool& locked_for_writing,
                    int dir_fd, const std::string& name, LockWait& wait) {
  if (TakeFlock(fd, wait) != Flocked::kCannotExclude) {
    TakeRecordLock(fd, F_RDLCK, wait);
    return true;
  }
  const int writable =
      ::openat(dir_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (writable < 0) {
    if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY) return false;
    write_error = errno;
    TakeRecordLock(fd, F_RDLCK, wait);
    return true;
  }
  struct stat a {};
  struct stat b {};
  if (::fstat(writable, &a) != 0 || ::fstat(fd, &b) != 0 || !SameFile(a, b)) {
    ::close(writable);
    return false;
  }
  ::close(fd);
  fd = writable;
  locked_for_writing = true;
  TakeRecordLock(fd, F_WRLCK, wait);
  return true;
}

// A file a link of /proc led to (/proc/self/fd/N) is an open file of some
// process, named by no directory: it could not be replaced by its name.
[[noreturn]] void RefuseOpenFileOfProc(int file_fd, const std::string& path) {
  struct stat st {};
  const bool regular = ::fstat(file_fd, &st) == 0 && S_ISREG(st.st_mode);
  CloseQuietly(file_fd);
  if (!regular) throw RunTimeError{kPathFileAccessError, path, "not a regular file"};
  throw RunTimeError{kPathFileAccessError, path,
                     "reached through a link of /proc, not by a name it can be written by"};
}

// Whether `name` in `dir_fd` still holds the file `held` (the descriptor's
// inode, known since it was opened: a descriptor swapped by LockForReading
// is of the same file). If so, notes the file's size and modification time
// as it is read, from that same look, the name's inode being the file's.
bool StampIfNamed(int dir_fd, const std::string& name, const struct stat& held, long long& size,
                  long long& modified_s, long long& modified_ns) {
  struct stat now {};
  if (NameHolds(dir_fd, name, KeyOf(held), &now) != 0) return false;
  size = now.st_size;
  modified_s = now.st_mtim.tv_sec;
  modified_ns = now.st_mtim.tv_nsec;
  return true;
}

// A name that keeps changing is given up on after so many tries, and not
// before the lock's deadline (a loaded machine may see every try cut short
// by a replacement); past them a try waits a millisecond. A try that waited
// for the lock does not count: under contention each run replaces the file
// the next one waited on. Returns whether this try is the last.
bool NextTry(int& attempt, LockWait& wait) {
  constexpr int kMostTries = 100;
  if (std::exchange(wait.waited, false)) attempt = 1;
  if (attempt > kMostTries) ::usleep(1000);
  return attempt >= kMostTries && LockClock::now() >= wait.deadline;
}

// What the file opened as `fd` (seen as `held`) must be besides the file
// the name named: owned as the links that led to it are, no kernel file,
// no link planted beside it.
void CheckOpened(int fd, const struct stat& held, const Resolved& resolved, int dir_fd,
                 const std::string& name, const std::string& path) {
  for (const uid_t owner : resolved.owners) {
    if (held.st_uid != owner) FailForeignLink(path);
  }
  RefuseKernelFile(fd, held, path);
  RefusePlantedLink(dir_fd, held, name, path);
}

}  // namespace

InputFile InputFile::Open(const std::string& path, Kind kind, int lock_timeout_seconds) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  if (kind == Kind::kAny) {
    // Its name too, so that a failed read says which file.
    InputFile file(OpenPattern(path));
    file.path_ = path;
    return file;
  }
  // The name is resolved once, to the directory that holds the file and the
  // file's name there, and from then on everything is done relative to that
  // directory and on the descriptor. Each step checks that the one before
  // still holds; a name that keeps changing under the run is given up on.
  const std::string changing = "keeps being replaced by another program";
  const auto started = LockClock::now();
  bool told = false;
  LockWait wait{started, started + std::chrono::seconds(std::max(lock_timeout_seconds, 0)),
                lock_timeout_seconds, told, path};
  for (int attempt = 1;; ++attempt) {
    const bool last = NextTry(attempt, wait);
    std::optional<Resolved> found = Resolve(path, "not a regular file");
    if (!found && !last) continue;
    if (!found) FailInUse(path, changing);
    Resolved& resolved = *found;
    InputFile file;
    file.path_ = path;
    file.dir_fd_ = resolved.dir_fd;
    file.name_ = std::move(resolved.name);
    file.directory_ = std::move(resolved.directory);
    if (resolved.file_fd >= 0) RefuseOpenFileOfProc(resolved.file_fd, path);
    // The walk's last look at the name; what is opened is checked against it.
    const struct stat named = resolved.named;
    if (S_ISLNK(named.st_mode) && !last) continue;
    if (S_ISLNK(named.st_mode)) FailInUse(path, changing);
    // Not opened at all unless it is a regular file: opening a device or a
    // FIFO can have effects of its own.
    if (!S_ISREG(named.st_mode)) {
      throw RunTimeError{kPathFileAccessError, path, "not a regular file"};
    }
    // Read only: a run that writes nothing opens nothing for writing, so
    // watchers of the file see no write and an overlay copies nothing up.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    file.fd_ = ::openat(file.dir_fd_, file.name_.c_str(), O_RDONLY | kFlags);
    if (file.fd_ < 0) {
      if (!last && (errno == ENOENT || errno == ELOOP || errno == EINTR)) continue;
      FailOpenForReading(errno, path);
    }
    struct stat held {};
    if (::fstat(file.fd_, &held) != 0) Fail(errno, FileOp::kOpenForReading, path);
    const bool same = SameFile(held, named) && S_ISREG(held.st_mode);
    if (!same && !last) continue;
    if (!same) FailInUse(path, changing);
    CheckOpened(file.fd_, held, resolved, file.dir_fd_, file.name_, path);
    ::fcntl(file.fd_, F_SETFL, 0);  // of the flags it sets, the open gave O_NONBLOCK alone
    const bool locked = LockForReading(file.fd_, file.write_error_, file.locked_for_writing_,
                                       file.dir_fd_, file.name_, wait);
    // Another run may have replaced the file while this one waited: the
    // lock then is on the old file, and the new one is opened instead.
    if (locked && StampIfNamed(file.dir_fd_, file.name_, held, file.read_.size,
                               file.read_.modified_s, file.read_.modified_ns)) {
      file.read_.dev = held.st_dev;
      file.read_.ino = held.st_ino;
      file.read_.set = true;
      file.link_owners_.assign(resolved.owners.begin(), resolved.owners.end());
      file.lock_deadline_ns_ =
          std::chrono::duration_cast<std::chrono::nanoseconds>(wait.deadline.time_since_epoch())
              .count();
      file.lock_timeout_seconds_ = lock_timeout_seconds;
      file.told_waiting_ = told;
      return file;
    }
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
      locked_for_writing_(other.locked_for_writing_),
      lock_deadline_ns_(other.lock_deadline_ns_),
      lock_timeout_seconds_(other.lock_timeout_seconds_),
      told_waiting_(other.told_waiting_),
      read_(other.read_),
      link_owners_(std::move(other.link_owners_)),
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
    locked_for_writing_ = other.locked_for_writing_;
    lock_deadline_ns_ = other.lock_deadline_ns_;
    lock_timeout_seconds_ = other.lock_timeout_seconds_;
    told_waiting_ = other.told_waiting_;
    read_ = other.read_;
    link_owners_ = std::move(other.link_owners_);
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
    if (errno != EINTR) Fail(errno, FileOp::kRead, path_);
  }
}

// The locks belong to the descriptor, and the write-back works beside it: it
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
    if (errno != EINTR) Fail(errno, FileOp::kRead, path_);
  }
}

std::uint64_t InputFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno, FileOp::kRead, path_);
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace zoruzi::host
