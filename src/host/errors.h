// The program's run-time error numbers, the failure that carries one, and the
// mapping of the host's failures onto them. Every layer raises these; this
// header includes nothing of the program, so the host layer stays a leaf.
#ifndef ZORUZI_HOST_ERRORS_H_
#define ZORUZI_HOST_ERRORS_H_

#include <string>
#include <string_view>
#include <utility>

namespace zoruzi {

// The numbers of the run-time error report. The number printed for a case is
// fixed; which host failure counts as which case is the host layer's choice.
inline constexpr int kIllegalFunctionCall = 5;   // a lone "%" or an unusable value
inline constexpr int kOutOfMemory = 7;           // no memory for the tables or a text
inline constexpr int kOutOfStringSpace = 14;     // a text longer than a line may be
inline constexpr int kBadFileNameOrNumber = 52;  // an empty file name
inline constexpr int kFileNotFound = 53;         // a file to be read does not exist
inline constexpr int kDeviceIoError = 57;        // the device failed otherwise
inline constexpr int kDiskFull = 61;             // no room while the INI file is written
inline constexpr int kBadFileName = 64;          // wildcards, bad characters, too long
inline constexpr int kTooManyFiles = 67;         // no file can be created or opened
inline constexpr int kDeviceUnavailable = 68;    // the device named does not exist
inline constexpr int kPermissionDenied = 70;     // locked, in use, or write-protected
inline constexpr int kDiskNotReady = 71;         // the drive holds no medium (Windows)
inline constexpr int kPathFileAccessError = 75;  // access refused, or a read failed
inline constexpr int kPathNotFound = 76;         // a directory of the name is missing

// A failed file, text or memory operation. Thrown where the failure happens
// and caught once, by the driver, which prints the run-time error report on
// standard output and a one-line reason on standard error:
//   zoruzi: FILE: line LINE: CAUSE (error NUMBER)
// Whoever throws fills in what it knows; the loader and the writer add the
// name of the file they were working on when the thrower left it empty.
struct RunTimeError {
  int Number = 0;
  // The file concerned, by its name as typed; empty when none (or not yet
  // known). For error 53 the run-time error report names it too.
  std::string FileName = std::string();
  // What went wrong, in plain words; empty: DefaultCause(Number).
  std::string Cause = std::string();
  // The line of FileName the failure is about, from 1; 0 for none.
  int Line = 0;
  // The INI file's new text had taken its place before the failure (a
  // directory that could not be flushed, a former file that could not be
  // removed): the run wrote the file, and must say so.
  bool Written = false;
};

// The plain cause of each error number, for a failure that carries none.
constexpr std::string_view DefaultCause(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "illegal function call";
    case kOutOfMemory:
      return "out of memory";
    case kOutOfStringSpace:
      return "a line longer than 32,767 bytes";
    case kBadFileNameOrNumber:
      return "empty file name";
    case kFileNotFound:
      return "no such file";
    case kDeviceIoError:
      return "input/output error";
    case kDiskFull:
      return "no room left on the device";
    case kBadFileName:
      return "bad file name";
    case kTooManyFiles:
      return "no file can be created or opened";
    case kDeviceUnavailable:
      return "no such device";
    case kPermissionDenied:
      return "read-only file system, or the file is in use";
    case kPathFileAccessError:
      return "access refused";
    case kPathNotFound:
      return "no such directory";
    default:
      return "run-time error";
  }
}

}  // namespace zoruzi

namespace zoruzi::host {

// The file operation that failed; some host error codes mean different
// things depending on it (ENOENT while reading a file names a missing file,
// while creating one a missing directory).
enum class FileOp {
  kOpenForReading,
  kRead,
  kOpenForWriting,  // the INI file itself, or the temporary file beside it
  kWrite,
  kSync,
  kRename,
  kClose,
  kLock,
};

// What a host failure means to the program: its run-time error number and
// the plain cause given on standard error.
struct HostFailure {
  int Number = 0;
  std::string Cause;
};

// Returns the run-time error number and cause for `error` raised by `op`: an
// errno value on POSIX, a GetLastError code on Windows. `directory_missing`
// tells, for a file that does not exist, that a directory of the path does
// not exist either. Pure: never looks at the file system.
HostFailure FailureFor(int error, FileOp op, bool directory_missing = false);

// The failure for a host error that FailureFor's table does not name: the
// number by what was being done, the cause that and `host_words` (the host's
// own description of the error). Shared by every host.
HostFailure FailureByOperation(FileOp op, std::string_view host_words);

// FailureFor's number alone.
inline int ErrorNumberFor(int error, FileOp op, bool directory_missing = false) {
  return FailureFor(error, op, directory_missing).Number;
}

// The causes every host gives when the INI file is not, at the write-back,
// as it was read: another program put a file of its own under the name
// (70), or wrote the file while ignoring the lock (75). Nothing is written
// either way: the new text would drop that program's bytes.
inline constexpr const char* kReplacedMeanwhile =
    "replaced by another program during the run; nothing written";
inline constexpr const char* kWrittenMeanwhileCause =
    "written by another program during the run; nothing written";

// The RunTimeError for `error` raised by `op` on the file named `file`.
inline RunTimeError ErrorFor(int error, FileOp op, std::string file,
                             bool directory_missing = false) {
  HostFailure failure = FailureFor(error, op, directory_missing);
  return RunTimeError{failure.Number, std::move(file), std::move(failure.Cause)};
}

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_ERRORS_H_
