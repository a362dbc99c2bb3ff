// Files as the program uses them: opened by name for reading, and the INI
// file's contents replaced as a whole. Every failure is thrown as a
// RunTimeError carrying the program's error number.
#ifndef ZORUZI_HOST_FILES_H_
#define ZORUZI_HOST_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zoruzi::host {

// An open file being read. Owns its descriptor, and the INI file's lock.
class InputFile {
 public:
  enum class Kind {
    // Any readable file: a pipe or a device serves as well.
    kAny,
    // The INI file: it must be a regular file (a symbolic link to one is
    // followed); anything else is refused with 75. It is locked against other
    // runs until the InputFile is destroyed (after the write-back), so two
    // runs on one file cannot both read the old text. On POSIX the lock is an
    // advisory lock on the open file; on Windows, where a file still open
    // cannot be replaced, it is a named mutex keyed by the file's full name.
    kIniFile,
  };

  // Opens `path` for reading. Throws RunTimeError: 52 for an empty name, 64
  // for a bad one, 53 (with the name) when it does not exist, 76 when a
  // directory of the path does not exist, 75 when access is refused, and the
  // mapped number for any other refusal.
  static InputFile Open(const std::string& path, Kind kind);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The program's standard input, as a file to read (a pattern named "-").
  static InputFile StandardInput();

  // Reads up to `capacity` bytes; returns 0 at the end of the data. Throws
  // RunTimeError when the read fails.
  std::size_t Read(char* buffer, std::size_t capacity);

  // Reads up to `capacity` bytes from `offset` on, without moving the place
  // Read reads from; returns 0 at the end of the data. Only for a regular
  // file (the INI file), which may so be read again while it stays locked,
  // until FinishReading.
  std::size_t ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset) const;

  // The size of the file in bytes (a regular file).
  std::uint64_t Size() const;

  // Says that nothing more will be read (nor read again). The INI file's
  // lock stays held until the InputFile is destroyed; a host that cannot
  // replace a file still open (Windows) closes the file here, before the
  // write-back.
  void FinishReading();

  // Maps the whole file read-only, when it is a regular file of 1 to `most`
  // bytes, and returns its bytes: they stay valid for as long as the
  // InputFile lives, and reading them costs no copy. Returns an empty view,
  // and maps nothing, when the file is empty or larger, or cannot be mapped;
  // the caller then reads it. Call it before the first Read.
  //
  // A program that ignores the lock may cut the file short meanwhile. The
  // bytes it no longer holds then read as zeros instead of ending the
  // process, and ThrowIfMappingCutShort reports it; a write of them into
  // another file fails (75) by itself.
  std::string_view MapWhole(std::size_t most);

  // Throws RunTimeError 75 when the mapped file has been cut short or
  // written since it was mapped. Nothing is thrown for a file not mapped.
  void ThrowIfMappingCutShort() const;

 private:
  // The mapping of MapWhole; unmapped when it goes. Move-only.
  class Mapping {
   public:
    Mapping() = default;
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping();
    const char* data = nullptr;
    std::size_t size = 0;
    int watch = -1;  // the host's record of it, for faults past the file's end
    // The file's size and modification time when it was mapped.
    long long file_size = 0;
    long long modified_s = 0;
    long long modified_ns = 0;
  };

  explicit InputFile(int fd) : fd_(fd) {}
  // A C library descriptor on both hosts (on Windows it wraps the file's
  // HANDLE).
  int fd_ = -1;
  // The lock kept apart from the file (Windows: the mutex's HANDLE); unused
  // on POSIX, where the lock belongs to the open descriptor.
  [[maybe_unused]] std::intptr_t lock_ = 0;

  Mapping mapping_;
};

// Receives the bytes of the new contents, in order. The bytes handed over
// must stay valid until the producer returns: they are gathered, not copied.
// They may be the replaced file's own bytes, mapped (InputFile::MapWhole):
// whatever truncates or writes that file in place must copy them first.
using ByteSink = std::function<void(std::string_view)>;

// Replaces the contents of the file at `path` with the bytes that `produce`
// hands to its sink. The file is written as a temporary file beside it (its
// name begins with the file's own name), flushed to disk, given the file's
// mode and owner (Windows: its access list, owner where permitted, attributes
// and creation time), and renamed over it; a symbolic link is followed, and
// its target is replaced. On any failure the temporary file is removed, the
// file keeps its former bytes, and RunTimeError is thrown (61 for a full
// disk; on Windows 75 for the read-only attribute). Only when no temporary
// file may be created in the directory is the file overwritten in place.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (Windows: Ctrl-C, Ctrl-Break and the
// closing of the console) are held back while a temporary file exists, so
// that an interrupted run leaves none behind.
//
// With a backup suffix, the former bytes stay as the file's name followed by
// the suffix, made as safely as the write itself; a failure to make the
// backup fails the run before the file is changed.
struct ReplaceOptions {
  std::string BackupSuffix;  // empty: no backup
};
void ReplaceFileContents(const std::string& path, const ReplaceOptions& options,
                         const std::function<void(const ByteSink&)>& produce);

// Asks, changing nothing, whether the file at `path` may be written, as
// ReplaceFileContents asks before it writes: for a run that only shows what
// it would do. Throws RunTimeError as ReplaceFileContents would (75 for a
// read-only file).
void CheckWritable(const std::string& path);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_FILES_H_
