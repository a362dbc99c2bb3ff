// The program's run-time error numbers, the failure that carries one, and the
// mapping of the host's failures onto them. Every layer raises these; this
// header includes nothing of the program, so the host layer stays a leaf.
#ifndef ZORUZI_HOST_ERRORS_H_
#define ZORUZI_HOST_ERRORS_H_

#include <string>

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
// and caught once, by the driver, which prints the run-time error report.
struct RunTimeError {
  int Number = 0;
  // For error 53: the name, as typed, of the file that could not be opened.
  std::string FileName;
};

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

// Returns the run-time error number for `error` raised by `op`: an errno
// value on POSIX, a GetLastError code on Windows. `directory_missing` tells,
// for a file that does not exist, that a directory of the path does not
// exist either. Pure: never looks at the file system.
int ErrorNumberFor(int error, FileOp op, bool directory_missing = false);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_ERRORS_H_
