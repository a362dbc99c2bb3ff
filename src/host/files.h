// Files as the program uses them: opened by name for reading, and the INI
// file's contents replaced as a whole (the write-back's contract is
// host/write_back.h, included here). Every failure is thrown as a
// RunTimeError carrying the program's error number.
#ifndef ZORUZI_HOST_FILES_H_
#define ZORUZI_HOST_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/write_back.h"

namespace zoruzi::host {

struct Target;  // the POSIX write-back's view of the open INI file

// An open file being read. Owns its descriptors, and the INI file's lock.
class InputFile {
 public:
  enum class Kind {
    // The pattern file: a regular file or a pipe (a device or a directory
    // is refused with 75), opened as the INI file is (POSIX: a link another
    // user owns is followed only to that user's files).
    kAny,
    // The INI file: it must be a regular file (a symbolic link to one is
    // followed; on POSIX once, so the file found is the one read and
    // written); anything else is refused with 75. It is opened for reading
    // only: a run that writes nothing opens nothing for writing (file
    // watchers see no write, a container's overlay copies nothing up).
    // Runs on one file take turns until the InputFile is destroyed (after
    // the write-back), so two runs cannot both read the old text; other
    // programs' record locks are respected. On POSIX runs exclude each other
    // with an exclusive flock on the descriptor read, and the file is held
    // with a read record lock while it is read, a write record lock (on a
    // descriptor then opened for writing) while it is written; where flock
    // cannot exclude (a network file system emulating it by record locks),
    // the file is opened for writing from the start and write-locked
    // throughout. On Windows, where a file still open cannot be replaced,
    // it is a named mutex keyed by the file's full name. POSIX refuses with
    // 75, with a reason: a file of the kernel (/proc, /sys), reached through
    // a link another user owns to what that user does not own, or with other
    // hard links in a directory that someone besides its owner may write.
    kIniFile,
  };

  // Opens `path` for reading. Throws RunTimeError: 52 for an empty name, 64
  // for a bad one, 53 (with the name) when it does not exist, 76 when a
  // directory of the path does not exist, 75 when access is refused, and the
  // mapped number for any other refusal. For kIniFile, when another program
  // holds the file's lock, a notice on standard error says so after a second
  // (once in a run), and the run gives up with 70 once it has waited
  // `lock_timeout_seconds` in all (0: at once), for this lock and the write
  // lock of the write-back together, however often the file is found
  // replaced and opened again. A file system without locks is used unlocked.
  static InputFile Open(const std::string& path, Kind kind, int lock_timeout_seconds = 0);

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

  // Holds the whole file in memory, when it is a regular file of 1 to `most`
  // bytes, and returns its bytes: they stay valid for as long as the
  // InputFile lives. A file of a few pages is read into memory of the
  // InputFile's own (POSIX), at the cost of one read; a larger one is
  // mapped read-only, and reading its bytes costs no copy. Returns an empty
  // view, and holds nothing, when the file is empty or larger, or cannot be
  // mapped or read whole; the caller then reads it. Call it before the
  // first Read.
  //
  // A program that ignores the lock may cut a mapped file short meanwhile.
  // The bytes it no longer holds then read as zeros instead of ending the
  // process, and ThrowIfMappingCutShort reports it; a write of them into
  // another file fails (75) by itself. Bytes read are a copy, which no
  // other program can change.
  std::string_view MapWhole(std::size_t most);

  // Throws RunTimeError 75 when the mapped file has been cut short or
  // written since it was mapped. Nothing is thrown for a file not mapped,
  // nor for one read into memory.
  void ThrowIfMappingCutShort() const;

 private:
  InputFile() = default;
  // The bytes MapWhole holds: a mapping, unmapped when it goes, or a small
  // file read into memory. Move-only.
  class Mapping {
   public:
    Mapping() = default;
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping();
    const char* data = nullptr;
    std::size_t size = 0;
    int watch = -1;  // the host's record of it, for faults past the file's end
    // A small file's bytes, read rather than mapped (data points into it).
    std::unique_ptr<char[]> read;
    // The file's size and modification time when it was mapped.
    long long file_size = 0;
    long long modified_s = 0;
    long long modified_ns = 0;
  };

  explicit InputFile(int fd) : fd_(fd) {}
  friend void ReplaceFileContents(const InputFile&, const ReplaceOptions&, const Producer&);
  friend void CheckWritable(const InputFile&, const ReplaceOptions&, bool);
  friend Target TargetOf(const InputFile&, int);

  // A C library descriptor on both hosts (on Windows it wraps the file's
  // HANDLE).
  int fd_ = -1;
  // The lock kept apart from the file (Windows: the mutex's HANDLE); unused
  // on POSIX, where the lock belongs to the open descriptor.
  [[maybe_unused]] std::intptr_t lock_ = 0;
  // The name as given (POSIX; Windows: for kIniFile). POSIX, for kIniFile:
  // the directory that holds the
  // file (open), its name there and the directory's path (for notices).
  std::string path_;
  [[maybe_unused]] int dir_fd_ = -1;
  std::string name_;
  std::string directory_;
  // POSIX: the errno of opening the file for writing, where it is opened so
  // from the start (a file system whose flock cannot exclude); 0 otherwise.
  [[maybe_unused]] int write_error_ = 0;
  // POSIX: whether fd_ is open for writing and write-locked from the start.
  [[maybe_unused]] bool locked_for_writing_ = false;
  // POSIX: when the wait for locks must end (steady clock, nanoseconds), the
  // time allowed as given, and whether the run has said it waits.
  [[maybe_unused]] std::int64_t lock_deadline_ns_ = 0;
  [[maybe_unused]] int lock_timeout_seconds_ = 0;
  [[maybe_unused]] mutable bool told_waiting_ = false;
  // The file once it was locked for reading: its size and modification
  // time, where a program that ignores the lock and writes the file shows
  // (the write-back then gives up, 75, rather than lose its bytes); its
  // device and inode (Windows: volume serial number and file index); and
  // whether these are set (the INI file, once locked).
  struct ReadStamp {
    long long size = 0;
    long long modified_s = 0;
    long long modified_ns = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool set = false;
  };
  [[maybe_unused]] ReadStamp read_;
  // POSIX: the uids that the links followed to the file require of what is
  // made beside it (a backup).
  [[maybe_unused]] std::vector<unsigned> link_owners_;

  Mapping mapping_;
};

// The line end this host's own programs write: LF on POSIX, CR LF on
// Windows. A file that holds no line end yet gets it.
#ifdef _WIN32
inline constexpr std::string_view kNativeLineEnd = "\r\n";
#else
inline constexpr std::string_view kNativeLineEnd = "\n";
#endif

// Creates `path` as an empty regular file when no file has that name (POSIX:
// mode 0666 less the umask; no link is followed), so that it can be opened
// and written as the INI file; returns whether it made it. Throws
// RunTimeError as opening it would: 76 when a directory of the path does not
// exist, 75 when access is refused, 64 for a bad name.
bool CreateMissingFile(const std::string& path);

// What a dry run asks in place of CreateMissingFile, making nothing (another
// program may put its own file under the name meanwhile, which a dry run
// must not then remove): returns true when no file has the name and the run
// could make it there, and with options.BackupSuffix its backup beside it;
// false when something has the name (a link leading nowhere too), which the
// run then opens as it is. Throws RunTimeError where the real run would
// fail: as CreateMissingFile does, and for the backup as the write-back's
// check of it does. (Windows: a missing directory only.)
bool MissingFileCanBeMade(const std::string& path, const ReplaceOptions& options);

// Removes `path`, made by CreateMissingFile in this run, when it is still
// empty (a run that made it and then wrote nothing leaves no file behind).
// Never throws.
void RemoveCreatedFile(const std::string& path);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_FILES_H_
