// The temporary file's name and life, and the gathered writes that fill it
// (or overwrite the INI file in place). This file owns how bytes reach a
// descriptor and how a temporary name is made and removed; it must not
// decide what is written, nor carry identity, nor switch names.
#include "host/posix/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/posix/open_file.h"
#include "host/process.h"

namespace zoruzi::host {

namespace {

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
    // Bytes that go on where the last piece ends (lines that lie one after
    // another in the mapped file) lengthen that piece: fewer, larger pieces
    // cost the kernel less per byte.
    if (!pieces_.empty() &&
        static_cast<const char*>(pieces_.back().iov_base) + pieces_.back().iov_len == bytes.data()) {
      pieces_.back().iov_len += bytes.size();
    } else {
      pieces_.push_back(iovec{const_cast<char*>(bytes.data()), bytes.size()});
    }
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

constexpr std::string_view kTag = ".zoruzi-";
constexpr std::size_t kRandom = 6;
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// How much of `name` a temporary name beside it keeps: all of it, or as much
// as keeps the whole within NAME_MAX, cut before a whole character of a
// UTF-8 name, not inside one.
std::size_t KeptOf(std::string_view name) {
  const std::size_t room = NAME_MAX - 1 - kTag.size() - kRandom;
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return keep;
}

// A hidden name for a new file beside `name`: a leading dot keeps it out of
// globs such as conf.d/*, and the file's own name, cut where needed, keeps
// the whole within NAME_MAX for any name the directory holds.
std::string TemporaryNameFor(const std::string& name) {
  const std::size_t keep = KeptOf(name);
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

}  // namespace

bool IsTemporaryNameOf(std::string_view candidate, std::string_view name) {
  const std::string_view kept = name.substr(0, KeptOf(name));
  if (candidate.size() != 1 + kept.size() + kTag.size() + kRandom || candidate[0] != '.' ||
      candidate.substr(1, kept.size()) != kept ||
      candidate.substr(1 + kept.size(), kTag.size()) != kTag) {
    return false;
  }
  const std::string_view random = candidate.substr(1 + kept.size() + kTag.size());
  return random.find_first_not_of(kLetters) == std::string_view::npos;
}

std::vector<std::string> LeftoverLinks(int dir_fd, std::string_view name,
                                       const struct stat& held) {
  std::vector<std::string> leftovers;
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
  if (listing == nullptr) {
    CloseQuietly(fd);
    return leftovers;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryNameOf(entry->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, held)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  return leftovers;
}

void WriteAll(int fd, const Producer& produce, off_t offset) {
  GatherWriter writer(fd, offset);
  produce([&writer](std::string_view bytes) { writer.Append(bytes); });
  writer.Flush();
}

void Sync(int fd) {
  if (::fsync(fd) != 0) Fail(errno, FileOp::kSync);
}

int SyncDirectory(int dir_fd) {
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
  const int error = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
  ::close(fd);
  return error;
}

bool TemporaryFile::Create(const std::string& beside) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_ = TemporaryNameFor(beside);
    fd_ =
        ::openat(dir_fd_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    name_.clear();
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TemporaryFile::Link(const std::string& existing) {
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

void TemporaryFile::Close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) Fail(errno, FileOp::kClose);
}

void TemporaryFile::Keep() {
  CloseQuietly(std::exchange(fd_, -1));
  name_.clear();
}

int TemporaryFile::TryRemove() {
  CloseQuietly(std::exchange(fd_, -1));
  if (name_.empty()) return 0;
  const int error = ::unlinkat(dir_fd_, name_.c_str(), 0) != 0 && errno != ENOENT ? errno : 0;
  name_.clear();
  return error;
}

void TemporaryFile::Remove() {
  CloseQuietly(std::exchange(fd_, -1));
  if (name_.empty()) return;
  if (::unlinkat(dir_fd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
    Notice("zoruzi: cannot remove the temporary file " + directory_ + "/" + name_ + ": " +
           std::strerror(errno));
  }
  name_.clear();
}

}  // namespace zoruzi::host
