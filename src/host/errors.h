// Maps the host's failures onto the program's run-time error numbers.
#ifndef ZORUZI_HOST_ERRORS_H_
#define ZORUZI_HOST_ERRORS_H_

namespace zoruzi::host {

// The file operation that failed; some errno values mean different things
// depending on it (ENOENT while reading a file names a missing file, while
// creating one a missing directory).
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

// Returns the run-time error number for `error` (an errno value) raised by
// `op`. `directory_missing` tells, for ENOENT, that a directory of the path
// does not exist. Pure: never looks at the file system.
int ErrorNumberFor(int error, FileOp op, bool directory_missing = false);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_ERRORS_H_
