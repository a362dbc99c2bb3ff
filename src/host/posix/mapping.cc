// The INI file mapped read-only, and what happens when it is cut short.
//
// A mapped file that another program truncates raises SIGBUS at the first
// touch of a page past its new end, which would end the run without a
// report and leave the temporary file behind. So while a file is mapped, a
// SIGBUS inside its mapping is caught: the pages from the faulting one to
// the end of the mapping are replaced by zeroed memory, the mapping is
// marked cut short, and the run goes on, to fail at its next check
// (ThrowIfMappingCutShort) with a report and its temporary file removed.
// A file of a few pages is read instead: one read costs less than the
// mapping, its unmapping and the guard's changes of the signal mask, and the
// copy leaves nothing to guard.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "host/errors.h"
#include "host/files.h"

namespace zoruzi::host {

namespace {

// The mappings the SIGBUS handler knows, by slot. A run maps one file; the
// few slots serve tests that hold several runs' files at once. The handler
// reads this table, so it is process-wide, and written only with SIGBUS
// blocked.
struct Watched {
  char* start = nullptr;
  std::size_t size = 0;
  volatile sig_atomic_t cut_short = 0;
};
constexpr int kWatchSlots = 8;
Watched watched[kWatchSlots];
std::uintptr_t page_size = 4096;
struct sigaction previous_action;
bool handler_installed = false;

void OnBusError(int /*signal*/, siginfo_t* info, void* /*context*/) {
  char* const at = static_cast<char*>(info->si_addr);
  for (Watched& w : watched) {
    if (w.start == nullptr || at < w.start || at >= w.start + w.size) continue;
    char* const page = at - reinterpret_cast<std::uintptr_t>(at) % page_size;
    const std::size_t rest = static_cast<std::size_t>(w.start + w.size - page);
    // mmap is not on POSIX's list of calls safe in a handler, yet on the
    // hosts this runs on it is the bare system call, touching no lock.
    if (::mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      w.cut_short = 1;
      return;  // the touch is made again, and reads a zero
    }
    break;
  }
  // Not a fault this program can mend: it takes its course once the
  // instruction runs again.
  ::sigaction(SIGBUS, &previous_action, nullptr);
}

// Blocks SIGBUS while the table changes.
class BusErrorsHeld {
 public:
  BusErrorsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGBUS);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~BusErrorsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  BusErrorsHeld(const BusErrorsHeld&) = delete;
  BusErrorsHeld& operator=(const BusErrorsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Records a mapping for the handler; returns its slot, or -1 when the
// handler cannot be had (the file is then read instead).
int Watch(char* start, std::size_t size) {
  BusErrorsHeld held;
  if (!handler_installed) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) page_size = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous_action) != 0) return -1;
    handler_installed = true;
  }
  for (int slot = 0; slot < kWatchSlots; ++slot) {
    if (watched[slot].start == nullptr) {
      watched[slot].size = size;
      watched[slot].cut_short = 0;
      watched[slot].start = start;
      return slot;
    }
  }
  return -1;
}

// The most bytes of a file read rather than mapped: four pages.
constexpr std::size_t kMostRead = 16 * 1024;

// The first `size` bytes of `fd`; null when they cannot all be read (a
// failed read, or a file cut short since its size was read: the caller then
// reads it the common way, which reports either as it comes).
std::unique_ptr<char[]> ReadWhole(int fd, std::size_t size) {
  std::unique_ptr<char[]> bytes(new char[size]);
  for (std::size_t done = 0; done < size;) {
    const ssize_t got = ::pread(fd, bytes.get() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

void Unwatch(int slot) {
  BusErrorsHeld held;
  watched[slot].start = nullptr;
  watched[slot].size = 0;
}

}  // namespace

InputFile::Mapping::Mapping(Mapping&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      watch(std::exchange(other.watch, -1)),
      read(std::move(other.read)),
      file_size(other.file_size),
      modified_s(other.modified_s),
      modified_ns(other.modified_ns) {}

InputFile::Mapping& InputFile::Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Mapping gone(std::move(*this));
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    watch = std::exchange(other.watch, -1);
    read = std::move(other.read);
    file_size = other.file_size;
    modified_s = other.modified_s;
    modified_ns = other.modified_ns;
  }
  return *this;
}

InputFile::Mapping::~Mapping() {
  if (data == nullptr || read != nullptr) return;
  // Unwatched first: a fault in a range no longer mapped is no longer ours.
  if (watch >= 0) Unwatch(watch);
  ::munmap(const_cast<char*>(data), size);
}

std::string_view InputFile::MapWhole(std::size_t most) {
  // The INI file's size and modification time were read under its lock,
  // just before: they are what is mapped and what a later write is seen
  // against (ThrowIfMappingCutShort, like the write-back, compares with
  // them), so they are not asked for again.
  struct stat st {};
  if (read_.set) {
    st.st_mode = S_IFREG;
    st.st_size = static_cast<off_t>(read_.size);
    st.st_mtim.tv_sec = static_cast<time_t>(read_.modified_s);
    st.st_mtim.tv_nsec = static_cast<long>(read_.modified_ns);
  } else if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    return {};
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) > most) {
    return {};
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size <= kMostRead) {
    mapping_.read = ReadWhole(fd_, size);
    if (mapping_.read == nullptr) return {};
    mapping_.data = mapping_.read.get();
  } else {
    // Pages are mapped as they are first touched (the host maps a few
    // around each fault); populating them all at once measured no faster.
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped == MAP_FAILED) return {};
    char* const start = static_cast<char*>(mapped);
    const int slot = Watch(start, size);
    if (slot < 0) {
      ::munmap(mapped, size);
      return {};
    }
    mapping_.data = start;
    mapping_.watch = slot;
  }
  mapping_.size = size;
  mapping_.file_size = st.st_size;
  mapping_.modified_s = st.st_mtim.tv_sec;
  mapping_.modified_ns = st.st_mtim.tv_nsec;
  return {mapping_.data, size};
}

void InputFile::ThrowIfMappingCutShort() const {
  // Bytes read are the run's own: a later write of the file changes none of
  // them, and the write-back sees it in the file's size and time as it
  // would for a mapped file.
  if (mapping_.data == nullptr || mapping_.read != nullptr) return;
  bool changed = watched[mapping_.watch].cut_short != 0;
  // A file cut short whose lost pages were not touched, or one written in
  // place, shows in its size and modification time. (Not in the change
  // time: a new link or a new mode changes that, and no byte.)
  struct stat st {};
  if (!changed && ::fstat(fd_, &st) == 0) {
    changed = st.st_size != mapping_.file_size || st.st_mtim.tv_sec != mapping_.modified_s ||
              st.st_mtim.tv_nsec != mapping_.modified_ns;
  }
  // The file's bytes could not all be read as they were: a failed read.
  if (changed) throw RunTimeError{ErrorNumberFor(EFAULT, FileOp::kRead), std::string()};
}

}  // namespace zoruzi::host
