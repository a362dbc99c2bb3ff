#include "host/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/process.h"

namespace zoruzi::host {

namespace {

[[noreturn]] void Fail(int error, FileOp op, std::string name = std::string()) {
  throw ErrorFor(error, op, std::move(name));
}

// The file read is no longer the file the name gives, or another program
// keeps it: nothing is written, and the user is told which.
[[noreturn]] void FailInUse(const std::string& path, const std::string& cause) {
  throw RunTimeError{kPermissionDenied, path, cause};
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that cannot be opened for reading: tell a missing file (53, with
// its name) from a missing directory on the way to it (76).
[[noreturn]] void FailOpenForReading(int error, const std::string& path) {
  const bool directory_missing = error == ENOENT && !DirectoryExists(DirectoryOf(path));
  throw ErrorFor(error, FileOp::kOpenForReading, path, directory_missing);
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dir_fd`, not followed if it is a link, is the regular
// file open as `fd`.
bool NamesFile(int dir_fd, const std::string& name, int fd) {
  struct stat named {};
  struct stat held {};
  return ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && S_ISREG(named.st_mode) && SameFile(named, held);
}

// Where a name leads: the directory holding the file it names (open for
// search only, as a path needs), the file's name there and the directory's
// path (for notices), and the owners the file must have: those of the links
// owned by other users that led to it.
struct Resolved {
  int dir_fd = -1;
  std::string name;
  std::string directory;
  std::vector<uid_t> owners;
};

// A part of a path still to walk, or (`check`) the mark that the place the
// parts before it lead to must be owned by `owner`.
struct Part {
  std::string name;
  bool check = false;
  uid_t owner = 0;
};

// Appends the parts of `text` (between slashes) to `parts` so that the first
// is taken first (from the back).
void PushParts(std::vector<Part>& parts, const std::string& text) {
  std::vector<Part> split;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) split.push_back(Part{text.substr(start, end - start)});
    start = end + 1;
  }
  parts.insert(parts.end(), split.rbegin(), split.rend());
}

void Reopen(int& dir_fd, int at, const char* name, const std::string& path) {
  const int next = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0) {
    const int error = errno;
    CloseQuietly(dir_fd);
    dir_fd = -1;
    FailOpenForReading(error, path);
  }
  CloseQuietly(dir_fd);
  dir_fd = next;
}

[[noreturn]] void FailForeignLink(const std::string& path) {
  throw RunTimeError{kPathFileAccessError, path,
                     "a link owned by another user leads to what that user does not own; "
                     "not followed"};
}

// Follows `path` to the file it names one part at a time, each link as it
// comes, as the kernel would; except that a link owned by another user (not
// root) is followed only to what that user owns too. Else whoever may write
// a directory on the way could point the run at any file the running user
// may write. Each link is read from a descriptor of the link itself, and
// what it leads to is checked once open (a directory here, the file by the
// caller against `owners`), so swapping names meanwhile changes nothing.
// Throws what opening for reading throws; a link refused is 75, with a
// notice. Returns nullopt when a link changed while it was being read, for
// the caller to try again.
std::optional<Resolved> Resolve(const std::string& path) {
  Resolved resolved;
  std::vector<Part> parts;
  PushParts(parts, path);
  const bool absolute = !path.empty() && path[0] == '/';
  if (!absolute) {
    char* cwd = ::getcwd(nullptr, 0);
    resolved.directory = cwd != nullptr && std::strcmp(cwd, "/") != 0 ? cwd : "";
    std::free(cwd);
  }
  resolved.dir_fd = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (resolved.dir_fd < 0) FailOpenForReading(errno, path);
  const auto only_checks_left = [&parts] {
    return std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.check; });
  };
  int links = 0;
  for (;;) {
    // A path that ends in a directory ("/", ".", "..") names no file.
    if (parts.empty()) {
      CloseQuietly(resolved.dir_fd);
      throw RunTimeError{kPathFileAccessError, path, "not a regular file"};
    }
    const Part part = parts.back();
    parts.pop_back();
    if (part.check) {
      struct stat here {};
      if (::fstat(resolved.dir_fd, &here) != 0 || here.st_uid != part.owner) {
        CloseQuietly(resolved.dir_fd);
        FailForeignLink(path);
      }
      continue;
    }
    if (part.name == ".") continue;
    if (part.name == "..") {
      Reopen(resolved.dir_fd, resolved.dir_fd, "..", path);
      const std::size_t slash = resolved.directory.find_last_of('/');
      resolved.directory.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    struct stat st {};
    if (::fstatat(resolved.dir_fd, part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      CloseQuietly(resolved.dir_fd);
      FailOpenForReading(error, path);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) {
        CloseQuietly(resolved.dir_fd);
        FailOpenForReading(ELOOP, path);
      }
      // The link itself, open: its owner and its text are read from one
      // and the same link.
      const int link =
          ::openat(resolved.dir_fd, part.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      struct stat link_st {};
      std::string text(PATH_MAX, '\0');
      const ssize_t got = link < 0 || ::fstat(link, &link_st) != 0 || !S_ISLNK(link_st.st_mode)
                              ? -1
                              : ::readlinkat(link, "", text.data(), text.size());
      CloseQuietly(link);
      if (got < 0 || static_cast<std::size_t>(got) >= text.size()) {
        CloseQuietly(resolved.dir_fd);
        return std::nullopt;
      }
      text.resize(static_cast<std::size_t>(got));
      if (link_st.st_uid != ::geteuid() && link_st.st_uid != 0) {
        parts.push_back(Part{std::string(), true, link_st.st_uid});
      }
      if (!text.empty() && text[0] == '/') {
        Reopen(resolved.dir_fd, AT_FDCWD, "/", path);
        resolved.directory.clear();
      }
      PushParts(parts, text);
      continue;
    }
    if (only_checks_left()) {
      resolved.name = part.name;
      for (const Part& check : parts) resolved.owners.push_back(check.owner);
      if (resolved.directory.empty()) resolved.directory.push_back('/');
      return resolved;
    }
    Reopen(resolved.dir_fd, resolved.dir_fd, part.name.c_str(), path);
    resolved.directory.append(1, '/').append(part.name);
  }
}

void OnAlarm(int /*signal*/) {}

// While it lives, SIGALRM arrives every quarter second and interrupts a
// blocking call (its handler does nothing and does not restart the call), so
// a wait for a lock can be timed; the former handler and timer come back
// after.
class AlarmTicks {
 public:
  AlarmTicks() {
    struct sigaction action {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &previous_action_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm, &previous_mask_);
    itimerval tick{};
    tick.it_interval.tv_usec = 250000;
    tick.it_value.tv_usec = 250000;
    ::setitimer(ITIMER_REAL, &tick, &previous_timer_);
  }
  ~AlarmTicks() {
    ::setitimer(ITIMER_REAL, &previous_timer_, nullptr);
    ::sigaction(SIGALRM, &previous_action_, nullptr);
    ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  AlarmTicks(const AlarmTicks&) = delete;
  AlarmTicks& operator=(const AlarmTicks&) = delete;

 private:
  struct sigaction previous_action_ {};
  sigset_t previous_mask_{};
  itimerval previous_timer_{};
};

// Takes a record lock on the whole file: a write lock on a descriptor open
// for writing, else a read lock (the file then cannot be written anyway, and
// a read lock is all such a descriptor may take). An open-file-description
// lock is used: it works on network file systems, where flock is turned into
// a record lock that needs a writable descriptor, and it excludes the record
// locks of other programs. A host without such locks falls back to process
// record locks (the run holds one descriptor of the file, so closing none
// drops it), and a file system without any locks is used unlocked.
void TakeLock(int fd, bool exclusive, int timeout_seconds, const std::string& path) {
  struct flock request {};
  request.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  request.l_whence = SEEK_SET;
  int try_command = F_OFD_SETLK;
  int wait_command = F_OFD_SETLKW;
  for (;;) {
    if (::fcntl(fd, try_command, &request) == 0) return;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) break;
    if (errno == EINVAL && try_command == F_OFD_SETLK) {
      try_command = F_SETLK;
      wait_command = F_SETLKW;
      continue;
    }
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return;
    Fail(errno, FileOp::kLock);
  }
  // Another program holds it: wait, saying so after a second, and give up
  // once the time allowed has passed.
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const auto allowed = std::chrono::seconds(std::max(timeout_seconds, 0));
  std::string gave_up = "locked by another program";
  if (allowed.count() > 0) {
    gave_up.append("; gave up after ").append(std::to_string(allowed.count())).append(" s");
  }
  if (allowed.count() == 0) FailInUse(path, gave_up);
  bool told = false;
  AlarmTicks ticks;
  for (;;) {
    if (::fcntl(fd, wait_command, &request) == 0) return;
    if (errno != EINTR) {
      // A process record lock can be refused as a deadlock with the holder.
      if (errno == EDEADLK) FailInUse(path, gave_up);
      Fail(errno, FileOp::kLock);
    }
    const auto waited = Clock::now() - started;
    if (waited >= allowed) FailInUse(path, gave_up);
    if (!told && waited >= std::chrono::seconds(1)) {
      Notice("zoruzi: " + path + ": waiting for another program that has the file locked");
      told = true;
    }
  }
}

// Holds back, for as long as it lives, every signal whose default action
// ends the process: one that comes while a temporary file exists or the file
// is being overwritten takes effect once that is over. Faults of the program
// itself cannot wait, and stopping a run ends nothing.
class SignalHold {
 public:
  SignalHold() {
    sigset_t set;
    sigfillset(&set);
    for (const int passes : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT, SIGTSTP,
                             SIGTTIN, SIGTTOU, SIGCONT}) {
      sigdelset(&set, passes);
    }
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalHold() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_;
};

// Collects the pieces of the new text and hands them to the descriptor with
// writev, as many at a time as the host takes: the text goes from the
// program's lines to the file without being copied into a buffer first.
// With an offset, it is written from there on (pwritev), whatever the
// descriptor's position.
class GatherWriter {
 public:
  explicit GatherWriter(int fd, off_t offset = -1) : fd_(fd), offset_(offset), batch_(BatchSize()) {
    pieces_.reserve(batch_);
  }

  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    pieces_.push_back(iovec{const_cast<char*>(bytes.data()), bytes.size()});
    pending_ += bytes.size();
    if (pieces_.size() == batch_ || pending_ >= kEarlyWriteBack) Flush();
  }

  void Flush() {
    std::size_t first = 0;
    while (first < pieces_.size()) {
      // Append flushes at a full batch, so what is left fits one call.
      const int count = static_cast<int>(pieces_.size() - first);
      const ssize_t written = offset_ < 0 ? ::writev(fd_, pieces_.data() + first, count)
                                          : ::pwritev(fd_, pieces_.data() + first, count, offset_);
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail(errno, FileOp::kWrite);
      }
      // No byte taken and no error: the device takes nothing more. Asking
      // again would loop forever.
      if (written == 0) Fail(EIO, FileOp::kWrite);
      if (offset_ >= 0) offset_ += written;
      // A short write stops anywhere: drop the pieces it finished and trim
      // the one it stopped in.
      auto left = static_cast<std::size_t>(written);
      while (left > 0 && left >= pieces_[first].iov_len) left -= pieces_[first++].iov_len;
      if (left > 0) {
        pieces_[first].iov_base = static_cast<char*>(pieces_[first].iov_base) + left;
        pieces_[first].iov_len -= left;
      }
      written_ += written;
    }
    pieces_.clear();
    pending_ = 0;
    StartWriteBack();
  }

 private:
  static std::size_t BatchSize() {
    const long most = ::sysconf(_SC_IOV_MAX);
    return most > 0 ? static_cast<std::size_t>(std::min(most, 1024L)) : 16;
  }

  // A large text is handed to the disk while the rest is still being
  // written, so that the flush at the end waits for the last part only.
  // The flush is still what makes the text durable: this only starts the
  // write-back early, and a host without it loses nothing but the overlap.
  void StartWriteBack() {
#ifdef SYNC_FILE_RANGE_WRITE
    if (written_ - started_ < static_cast<off_t>(kEarlyWriteBack)) return;
    const off_t base = offset_ < 0 ? 0 : offset_ - written_;
    (void)::sync_file_range(fd_, base + started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = written_;
#endif
  }

  static constexpr std::size_t kEarlyWriteBack = std::size_t{4} << 20;

  int fd_;
  off_t offset_;
  std::size_t batch_;
  std::vector<iovec> pieces_;
  std::size_t pending_ = 0;  // bytes in pieces_
  off_t written_ = 0;        // bytes written so far
  off_t started_ = 0;        // bytes whose write-back has been started
};

void WriteAll(int fd, const Producer& produce, off_t offset = -1) {
  GatherWriter writer(fd, offset);
  produce([&writer](std::string_view bytes) { writer.Append(bytes); });
  writer.Flush();
}

void Sync(int fd) {
  if (::fsync(fd) != 0) Fail(errno, FileOp::kSync);
}

void SyncDirectory(int dir_fd) {
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is done and the new text is on disk; a file system that
  // cannot flush a directory (or a directory this user may not read) leaves
  // nothing for the user to act on.
  (void)::fsync(fd);
  ::close(fd);
}

// A hidden name for a new file beside `name`: a leading dot keeps it out of
// globs such as conf.d/*, and the file's own name, cut where needed, keeps
// the whole within NAME_MAX for any name the directory holds.
std::string TemporaryNameFor(const std::string& name) {
  static constexpr std::string_view kTag = ".zoruzi-";
  static constexpr std::size_t kRandom = 6;
  const std::size_t room = NAME_MAX - 1 - kTag.size() - kRandom;
  std::size_t keep = std::min(name.size(), room);
  // Cut before a whole character of a UTF-8 name, not inside one.
  while (keep > 0 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandom] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet: the time and the process differ enough, and O_EXCL
    // settles a clash.
    auto mix = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (::getpid() << 20));
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  // Built front to back: a text put in front of a finished string is taken
  // by GCC 12 for an overlapping copy (-Wrestrict).
  std::string temporary(1, '.');
  temporary.append(name, 0, keep).append(kTag);
  for (const unsigned char byte : random) temporary += kLetters[byte % kLetters.size()];
  return temporary;
}

// A new file in the INI file's directory, under a temporary name; removed
// when it goes out of scope unless it was kept (renamed into place). One that
// cannot be removed is named on standard error.
class TemporaryFile {
 public:
  TemporaryFile(int dir_fd, std::string directory)
      : dir_fd_(dir_fd), directory_(std::move(directory)) {}
  ~TemporaryFile() { Remove(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file beside `beside`, open for reading and writing and
  // private to this user until its mode is set. Returns false, with errno,
  // when it cannot be created.
  bool Create(const std::string& beside) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = TemporaryNameFor(beside);
      fd_ = ::openat(dir_fd_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
      if (fd_ >= 0) return true;
      name_.clear();
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  // Makes `name` a new name of the file named `existing`; returns false,
  // with errno, when the link cannot be made.
  bool Link(const std::string& existing) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = TemporaryNameFor(existing);
      if (::linkat(dir_fd_, existing.c_str(), dir_fd_, name.c_str(), 0) == 0) {
        name_ = name;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Closes the file, reporting a failed close (the last chance for a
  // network file system to report a failed write).
  void Close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) Fail(errno, FileOp::kClose);
  }

  // The name now belongs to the file in place: nothing to remove.
  void Keep() {
    CloseQuietly(std::exchange(fd_, -1));
    name_.clear();
  }

  void Remove() {
    CloseQuietly(std::exchange(fd_, -1));
    if (name_.empty()) return;
    if (::unlinkat(dir_fd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
      Notice("zoruzi: cannot remove the temporary file " + directory_ + "/" + name_ + ": " +
             std::strerror(errno));
    }
    name_.clear();
  }

 private:
  int dir_fd_;
  std::string directory_;
  int fd_ = -1;
  std::string name_;
};

// The file flags that chattr sets and a copy should carry: secure deletion,
// undeletable, compressed, synchronous, immutable, append-only, no dump, no
// atime, data journalling, no tail merging, synchronous directory, top of a
// hierarchy, no copy on write, no compression, direct access, project
// inheritance. The rest say how the file system stores the file.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL |
                             FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL |
                             FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL |
                             FS_NOCOMP_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

std::optional<int> FileFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
  return flags;
}

// What a file is besides its bytes, as far as a new file can be made to
// carry it.
struct Identity {
  struct stat st {};
  // Every extended attribute this user can see, the access ACL
  // (system.posix_acl_access) among them; false in `readable` when they
  // could not be listed or read.
  std::vector<std::pair<std::string, std::string>> xattrs;
  bool readable = true;
  std::optional<int> flags;  // none where the file system has no flags
};

// The names of the extended attributes of `fd`; nullopt when they cannot be
// listed (a file system without them has none).
std::optional<std::vector<std::string>> XattrNames(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP || errno == ENOSYS) return std::vector<std::string>();
      return std::nullopt;
    }
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // the list grew meanwhile
    if (got < 0) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
}

std::optional<std::string> XattrValue(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

Identity IdentityOf(int fd) {
  Identity identity;
  if (::fstat(fd, &identity.st) != 0) Fail(errno, FileOp::kOpenForWriting);
  const std::optional<std::vector<std::string>> names = XattrNames(fd);
  if (!names) identity.readable = false;
  for (const std::string& name : names.value_or(std::vector<std::string>())) {
    std::optional<std::string> value = XattrValue(fd, name);
    if (!value) {
      identity.readable = false;
      continue;
    }
    identity.xattrs.emplace_back(name, std::move(*value));
  }
  identity.flags = FileFlags(fd);
  return identity;
}

// Gives the new file `fd` the flags of the file. They are set while it is
// still empty: some (no copy on write) can be set on an empty file only.
bool CarryFlags(int fd, const Identity& identity) {
  if (!identity.flags) return true;
  const std::optional<int> has = FileFlags(fd);
  if (!has) return false;
  const int wanted = (*has & ~kCopiedFlags) | (*identity.flags & kCopiedFlags);
  if (wanted == *has) return true;
  int set = wanted;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &set) != 0) return false;
  const std::optional<int> now = FileFlags(fd);
  return now && (*now & kCopiedFlags) == (*identity.flags & kCopiedFlags);
}

// Gives the new file `fd` the mode, owner, group and extended attributes of
// the file, and takes from it any attribute it got that the file has not (an
// ACL inherited from the directory's default ACL). Returns false when any of
// it cannot be done: the new file would then not be the same file.
bool CarryIdentity(int fd, const Identity& identity) {
  if (!identity.readable) return false;
  // Owner and group are set one at a time: a user may give a file its group
  // and not its owner, and each that fails must be seen. Changing either
  // clears set-id bits and file capabilities, so they come first.
  if (::fchown(fd, identity.st.st_uid, static_cast<gid_t>(-1)) != 0) return false;
  if (::fchown(fd, static_cast<uid_t>(-1), identity.st.st_gid) != 0) return false;
  for (const auto& [name, value] : identity.xattrs) {
    if (XattrValue(fd, name) == value) continue;  // a label the new file got anyway
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  const std::optional<std::vector<std::string>> names = XattrNames(fd);
  if (!names) return false;
  for (const std::string& name : *names) {
    const bool wanted = std::any_of(identity.xattrs.begin(), identity.xattrs.end(),
                                    [&name](const auto& kept) { return kept.first == name; });
    if (!wanted && ::fremovexattr(fd, name.c_str()) != 0) return false;
  }
  // The mode after the ACL: setting the ACL set the mode's group bits from
  // its mask, and the mode sets the mask back from them, the same bits.
  if (::fchmod(fd, identity.st.st_mode & 07777) != 0) return false;
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_uid == identity.st.st_uid &&
         now.st_gid == identity.st.st_gid && (now.st_mode & 07777) == (identity.st.st_mode & 07777);
}

// Writing a file clears its set-id bits (for a user without the right to
// keep them) and its file capability: both go back once the text is in.
bool RestoreAfterWrite(int fd, const Identity& identity) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_mode & 07777) != (identity.st.st_mode & 07777) &&
      ::fchmod(fd, identity.st.st_mode & 07777) != 0) {
    return false;
  }
  for (const auto& [name, value] : identity.xattrs) {
    if (name != "security.capability" || XattrValue(fd, name) == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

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

// Everything ReplaceFileContents needs of the open INI file.
struct Target {
  int fd;
  int dir_fd;
  const std::string& name;
  const std::string& directory;
  const std::string& path;
};

// Runs `make`, which makes the backup `backup`: a failure says so, naming
// the backup as the user would write it.
template <typename Make>
void MakingBackup(const Target& file, const std::string& backup, Make&& make) {
  try {
    make();
  } catch (RunTimeError& error) {
    // Beside the name as typed, unless a link led elsewhere.
    const std::size_t slash = file.path.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string shown = file.path.compare(base, std::string::npos, file.name) == 0
                                  ? file.path.substr(0, base) + backup
                                  : file.directory + "/" + backup;
    error.Cause = "the backup " + shown + " cannot be made: " +
                  (error.Cause.empty() ? std::string(DefaultCause(error.Number)) : error.Cause);
    throw;
  }
}

// Makes the backup a flushed copy of the file's bytes with its mode and (as
// far as this user may set them) owner and group; it replaces an older
// backup in one step, so an interrupted copy leaves that one whole.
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

// Makes the backup a hard link to the file read, so it costs no copy: the
// replacement gives the name a new file and leaves the old one to the
// backup. Returns false where no link can be made (a file system without
// hard links, a file this user may not link, a mount point).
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
    FailInUse(file.path, "replaced by another program during the run; nothing written");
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

// Switches the new file in for the file read, in one step. The two names are
// exchanged, and what the temporary name then holds must be the file read: if
// it is not (another program put something else there in the last instant),
// the exchange is undone and nothing is written. Where the file system cannot
// exchange, the name is checked and the new file renamed over it. Returns
// false when the name cannot be replaced (a mount point, another file
// system), for the caller to write in place.
bool SwitchIn(const Target& file, TemporaryFile& temporary) {
  const std::string replaced = "replaced by another program during the run; nothing written";
  if (::renameat2(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str(),
                  RENAME_EXCHANGE) == 0) {
    if (!NamesFile(file.dir_fd, temporary.name(), file.fd)) {
      (void)::renameat2(file.dir_fd, temporary.name().c_str(), file.dir_fd, file.name.c_str(),
                        RENAME_EXCHANGE);
      FailInUse(file.path, replaced);
    }
    temporary.Remove();  // the file read, now under the temporary name
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    if (!NamesFile(file.dir_fd, file.name, file.fd)) FailInUse(file.path, replaced);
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
    FailInUse(file.path, "replaced by another program during the run; nothing written");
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
    FailInUse(file.path, "replaced by another program during the run; nothing written");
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

InputFile InputFile::Open(const std::string& path, Kind kind, int lock_timeout_seconds) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  if (kind == Kind::kAny) {
    for (;;) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        FailOpenForReading(errno, path);
      }
      InputFile file;
      file.fd_ = fd;
      return file;
    }
  }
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
