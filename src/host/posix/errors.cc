#include "host/errors.h"

#include <cerrno>
#include <cstring>

namespace zoruzi::host {

namespace {

// The host's words for `error`, as the second half of a sentence.
std::string HostWords(int error) {
  std::string words = std::strerror(error);
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  return words;
}

}  // namespace

HostFailure FailureFor(int error, FileOp op, bool directory_missing) {
  switch (error) {
    // A name that does not exist: the file (53) unless a directory on the
    // way to it is missing (76). Creating a file only fails this way when
    // its directory is gone.
    case ENOENT:
      if (directory_missing || op == FileOp::kOpenForWriting) {
        return {kPathNotFound, "no such directory"};
      }
      return {kFileNotFound, "no such file"};
    // A part of the path that should be a directory is not one.
    case ENOTDIR:
      return {kPathNotFound, "a part of the path is not a directory"};
    // Symbolic links that never resolve: the path cannot be followed.
    case ELOOP:
      return {kPathNotFound, "too many levels of symbolic links"};
    // Access refused by permissions, or a directory where a file belongs.
    case EACCES:
    case EPERM:
      return {kPathFileAccessError, "permission denied"};
    case EISDIR:
      return {kPathFileAccessError, "is a directory"};
    // Read-only file system, or the file is held by another program.
    case EROFS:
      return {kPermissionDenied, "read-only file system"};
    case ETXTBSY:
    case EBUSY:
      return {kPermissionDenied, "the file is in use"};
    // Another run holds the lock; asked without waiting only.
    case EWOULDBLOCK:
      return {kPermissionDenied, "locked by another run"};
    // A record lock refused because the holder waits for this run.
    case EDEADLK:
      return {kPermissionDenied, "locked by another program"};
    // No room: the disk, the user's quota, or the file-size limit.
    case ENOSPC:
      return {kDiskFull, "no space left on the device"};
    case EDQUOT:
      return {kDiskFull, "disk quota exceeded"};
    case EFBIG:
      return {kDiskFull, "file too large (the file-size limit)"};
    // The medium failed.
    case EIO:
      return {kDeviceIoError, "input/output error"};
    // The device named does not exist or is not there.
    case ENXIO:
    case ENODEV:
      return {kDeviceUnavailable, "no such device"};
    // No file handle can be had.
    case EMFILE:
    case ENFILE:
      return {kTooManyFiles, "too many open files"};
    // The host refuses a name as too long.
    case ENAMETOOLONG:
      return {kBadFileName, "name too long"};
    // No memory for the operation.
    case ENOMEM:
      return {kOutOfMemory, "out of memory"};
    // Bytes that could not be fetched: only the INI file's own, mapped, can
    // fault, when another program cuts the file short under the run. The
    // file could not be read as it was.
    case EFAULT:
      return {kPathFileAccessError, "the file was cut short while it was read"};
    default:
      break;
  }
  // Everything else, by what was being done.
  return FailureByOperation(op, HostWords(error));
}

}  // namespace zoruzi::host
