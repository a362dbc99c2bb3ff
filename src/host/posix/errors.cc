#include "host/errors.h"

#include <cerrno>

namespace zoruzi::host {

int ErrorNumberFor(int error, FileOp op, bool directory_missing) {
  switch (error) {
    // A name that does not exist: the file (53) unless a directory on the
    // way to it is missing (76). Creating a file only fails this way when
    // its directory is gone.
    case ENOENT:
      if (directory_missing || op == FileOp::kOpenForWriting) return kPathNotFound;
      return kFileNotFound;
    // A part of the path that should be a directory is not one.
    case ENOTDIR:
      return kPathNotFound;
    // Symbolic links that never resolve: the path cannot be followed.
    case ELOOP:
      return kPathNotFound;
    // Access refused by permissions, or a directory where a file belongs.
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    // Read-only file system, or the file is held by another program.
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kPermissionDenied;
    // Another run holds the lock; asked without waiting only.
    case EWOULDBLOCK:
      return kPermissionDenied;
    // No room: the disk, the user's quota, or the file-size limit.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    // The medium failed.
    case EIO:
      return kDeviceIoError;
    // The device named does not exist or is not there.
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    // No file handle can be had.
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    // The host refuses a name as too long.
    case ENAMETOOLONG:
      return kBadFileName;
    // No memory for the operation.
    case ENOMEM:
      return kOutOfMemory;
    // Bytes that could not be fetched: only the INI file's own, mapped, can
    // fault, when another program cuts the file short under the run. The
    // file could not be read as it was.
    case EFAULT:
      return kPathFileAccessError;
    default:
      break;
  }
  // Everything else, by what was being done: a file that cannot be opened
  // for reading is "not found" (53), a failed read is an access error (75),
  // a file that cannot be opened for writing is 67, and a failed write, flush,
  // rename or close is a device error (57).
  switch (op) {
    case FileOp::kOpenForReading:
      return kFileNotFound;
    case FileOp::kRead:
      return kPathFileAccessError;
    case FileOp::kOpenForWriting:
      return kTooManyFiles;
    case FileOp::kWrite:
    case FileOp::kSync:
    case FileOp::kRename:
    case FileOp::kClose:
    case FileOp::kLock:
      return kDeviceIoError;
  }
  return kDeviceIoError;
}

}  // namespace zoruzi::host
