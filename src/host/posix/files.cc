#include "host/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/file_names.h"

namespace zoruzi::host {

namespace {

[[noreturn]] void Fail(int error, FileOp op, std::string name = std::string()) {
  throw ErrorFor(error, op, std::move(name));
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

// Takes the run-wide lock on the INI file (waiting for it), then checks that
// the path still names the file locked. The lock is an exclusive advisory
// lock on the file read, held until the write-back has renamed the new text into place.
// Returns false when the path no longer names the locked file (another run
// replaced it while we waited), so the caller opens it again. A host without
// such locks (some network file systems) runs unlocked.
bool LockAndCheckStillNamed(int fd, const std::string& path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
    Fail(errno, FileOp::kLock);
  }
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0) Fail(errno, FileOp::kOpenForReading);
  if (::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Holds back the signals that end a run from outside, for as long as a
// temporary file exists; they take effect once it is renamed or removed.
class SignalHold {
 public:
  SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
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
class GatherWriter {
 public:
  explicit GatherWriter(int fd) : fd_(fd), batch_(BatchSize()) { pieces_.reserve(batch_); }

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
      const ssize_t written = ::writev(fd_, pieces_.data() + first, count);
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail(errno, FileOp::kWrite);
      }
      // No byte taken and no error: the device takes nothing more. Asking
      // again would loop forever.
      if (written == 0) Fail(EIO, FileOp::kWrite);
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
    (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = written_;
#endif
  }

  static constexpr std::size_t kEarlyWriteBack = std::size_t{4} << 20;

  int fd_;
  std::size_t batch_;
  std::vector<iovec> pieces_;
  std::size_t pending_ = 0;  // bytes in pieces_
  off_t written_ = 0;        // bytes written so far
  off_t started_ = 0;        // bytes whose write-back has been started
};

void WriteAndSync(int fd, const std::function<void(const ByteSink&)>& produce) {
  GatherWriter writer(fd);
  produce([&writer](std::string_view bytes) { writer.Append(bytes); });
  writer.Flush();
  if (::fsync(fd) != 0) Fail(errno, FileOp::kSync);
}

// The old way of writing, used only where the directory takes no new file:
// the file is truncated and written where it stands.
void OverwriteInPlace(const std::string& target,
                      const std::function<void(const ByteSink&)>& produce) {
  // The bytes handed over may be the file's own, mapped (see ByteSink):
  // they are copied out before the file is truncated.
  std::string text;
  produce([&text](std::string_view bytes) { text.append(bytes); });
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) Fail(errno, FileOp::kOpenForWriting);
  try {
    WriteAndSync(fd, [&text](const ByteSink& sink) { sink(text); });
  } catch (...) {
    CloseQuietly(fd);
    throw;
  }
  if (::close(fd) != 0) Fail(errno, FileOp::kClose);
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is done and the new text is on disk; a file system that
  // cannot flush a directory leaves nothing for the user to act on.
  (void)::fsync(fd);
  ::close(fd);
}

// Copies the bytes of `from_path` into the descriptor `to`.
void CopyBytes(const std::string& from_path, int to) {
  const int from = ::open(from_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) Fail(errno, FileOp::kRead);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(from);
      Fail(error, FileOp::kRead);
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const int error = put < 0 ? errno : EIO;
        ::close(from);
        Fail(error, FileOp::kWrite);
      }
      done += put;
    }
  }
  ::close(from);
}

// Keeps the former bytes of `target` as `backup`, as safely as the new text
// is written: a hard link to the file (it costs no copy, and once the new
// text is renamed over the file the old inode lives on as the backup, mode
// and owner and all), or where no link can be made a copy flushed to disk
// with the file's mode and owner. Either is made under a temporary name and
// renamed into place, so an earlier backup is replaced in one step and a
// killed run leaves no half-made one. `shown` is the backup's name as the
// user would write it, for the reason of a failure.
void KeepBackup(const std::string& target, const std::string& backup, const std::string& shown,
                const struct stat& original) {
  std::string temp = backup + ".zoruzi-XXXXXX";
  try {
    // The temporary name is taken first, so that no other file can have it.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      temp.clear();
      Fail(errno, FileOp::kOpenForWriting);
    }
    ::close(fd);
    ::unlink(temp.c_str());
    if (::link(target.c_str(), temp.c_str()) != 0) {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        temp.clear();
        Fail(errno, FileOp::kOpenForWriting);
      }
      try {
        CopyBytes(target, fd);
        if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
          // Keeping the owner needs privilege; the copy is then the user's.
        }
        if (::fchmod(fd, original.st_mode & 07777) != 0) Fail(errno, FileOp::kOpenForWriting);
        if (::fsync(fd) != 0) Fail(errno, FileOp::kSync);
      } catch (...) {
        CloseQuietly(fd);
        throw;
      }
      if (::close(fd) != 0) Fail(errno, FileOp::kClose);
    }
    if (::rename(temp.c_str(), backup.c_str()) != 0) Fail(errno, FileOp::kRename);
  } catch (RunTimeError& error) {
    if (!temp.empty()) ::unlink(temp.c_str());
    error.Cause = "the backup " + shown + " cannot be made: " +
                  (error.Cause.empty() ? std::string(DefaultCause(error.Number)) : error.Cause);
    throw;
  }
}

}  // namespace

InputFile InputFile::Open(const std::string& path, Kind kind) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  for (;;) {
    // O_NONBLOCK keeps the open of a FIFO given as the INI file from waiting
    // for a writer; the INI file is refused below anyway.
    const int flags = O_RDONLY | O_CLOEXEC | (kind == Kind::kIniFile ? O_NONBLOCK : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
      if (errno == EINTR) continue;
      FailOpenForReading(errno, path);
    }
    InputFile file(fd);
    if (kind == Kind::kAny) return file;
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail(errno, FileOp::kOpenForReading, path);
    if (!S_ISREG(st.st_mode)) {
      throw RunTimeError{kPathFileAccessError, path, "not a regular file"};
    }
    const int fd_flags = ::fcntl(fd, F_GETFL);
    if (fd_flags >= 0) ::fcntl(fd, F_SETFL, fd_flags & ~O_NONBLOCK);
    if (LockAndCheckStillNamed(fd, path)) return file;
  }
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), mapping_(std::move(other.mapping_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
    mapping_ = std::move(other.mapping_);
  }
  return *this;
}

InputFile::~InputFile() { CloseQuietly(fd_); }

std::size_t InputFile::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail(errno, FileOp::kRead);
  }
}

// The advisory lock belongs to the descriptor, so it stays open until the
// InputFile goes: a rename does not need the file closed.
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

void CheckWritable(const std::string& path) {
  // The same question the write-back asks first, without changing anything:
  // opening for writing, not truncating, tells whether this user may write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(errno, FileOp::kOpenForWriting);
  ::close(fd);
}

void ReplaceFileContents(const std::string& path, const ReplaceOptions& options,
                         const std::function<void(const ByteSink&)>& produce) {
  // Follow symbolic links to the file itself: its directory takes the
  // temporary file, and the link stays a link.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) Fail(errno, FileOp::kOpenForWriting);
  const std::string target(resolved);
  std::free(resolved);

  struct stat original {};
  if (::stat(target.c_str(), &original) != 0) Fail(errno, FileOp::kOpenForWriting);
  // Opening for writing without truncating changes nothing, yet asks the
  // host whether this user may write the file: a read-only INI file is
  // refused here (75) even where its directory would take a rename.
  const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) Fail(errno, FileOp::kOpenForWriting);
  ::close(probe);

  const std::string directory = DirectoryOf(target);
  std::string temp = target + ".zoruzi-XXXXXX";
  SignalHold hold;
  // The backup is made beside the file itself (a link is followed), before
  // anything else: when it cannot be made, nothing is written.
  if (!options.BackupSuffix.empty()) {
    KeepBackup(target, target + options.BackupSuffix, path + options.BackupSuffix, original);
  }
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      OverwriteInPlace(target, produce);
      return;
    }
    Fail(errno, FileOp::kOpenForWriting);
  }
  try {
    // Keeping the owner needs privilege; without it the file becomes the
    // running user's, as any newly written file would. The owner goes first,
    // as changing it may clear set-id bits that the mode then restores.
    // (A cast to void does not silence warn_unused_result, which glibc
    // attaches to fchown under _FORTIFY_SOURCE.)
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
      // Refused without privilege: the new file stays the running user's.
    }
    if (::fchmod(fd, original.st_mode & 07777) != 0) Fail(errno, FileOp::kOpenForWriting);
    WriteAndSync(fd, produce);
  } catch (...) {
    CloseQuietly(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail(error, FileOp::kClose);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail(error, FileOp::kRename);
  }
  SyncDirectory(directory);
}

}  // namespace zoruzi::host
