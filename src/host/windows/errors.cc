#include "host/errors.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

// Codes that the mingw-w64 headers lack.
#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace zoruzi::host {

namespace {

// The failures that concern the name: what it leads to, what it names, or
// its form. Empty for every other code.
std::optional<HostFailure> NameFailureFor(DWORD error, FileOp op, bool directory_missing) {
  switch (error) {
    // The file does not exist (53), unless a directory on the way to it is
    // missing (76). Creating a file only fails this way when its directory
    // is gone.
    case ERROR_FILE_NOT_FOUND:
      if (directory_missing || op == FileOp::kOpenForWriting) {
        return HostFailure{kPathNotFound, "no such directory"};
      }
      return HostFailure{kFileNotFound, "no such file"};
    // A directory of the name does not exist, or a file stands where one
    // should be.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return HostFailure{kPathNotFound, "no such directory"};
    // The server or share of a network name cannot be found.
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return HostFailure{kPathNotFound, "no such server or share"};
    // A chain of links or junctions that never ends in a file.
    case ERROR_CANT_RESOLVE_FILENAME:
      return HostFailure{kPathNotFound, "too many levels of links"};
    // The drive letter or device named does not exist.
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return HostFailure{kDeviceUnavailable, "no such device"};
    // A name Windows refuses: bad characters, a bad form, or too long.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return HostFailure{kBadFileName, "bad file name"};
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return HostFailure{kBadFileName, "name too long"};
    default:
      return std::nullopt;
  }
}

}  // namespace

HostFailure FailureFor(int error, FileOp op, bool directory_missing) {
  if (std::optional<HostFailure> name =
          NameFailureFor(static_cast<DWORD>(error), op, directory_missing)) {
    return *std::move(name);
  }
  switch (static_cast<DWORD>(error)) {
    // Refused by the file's ACL, a directory opened as a file, a file being
    // deleted, or a privilege the user lacks.
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_ELEVATION_REQUIRED:
      return {kPathFileAccessError, "permission denied"};
    // The file has the read-only attribute.
    case ERROR_FILE_READ_ONLY:
      return {kPathFileAccessError, "the file is read-only"};
    // Another program holds the file open without sharing it, or holds a
    // byte-range lock on it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {kPermissionDenied, "the file is in use by another program"};
    // Another program has the file mapped into memory, or is deleting it.
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:
      return {kPermissionDenied, "the file is in use by another program"};
    // The medium is write-protected, or the drive is locked.
    case ERROR_WRITE_PROTECT:
    case ERROR_DRIVE_LOCKED:
      return {kPermissionDenied, "the medium is write-protected"};
    // No room: the disk, the user's quota, or the largest file the file
    // system takes.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE:
      return {kDiskFull, "no space left on the device"};
    // A removable drive without its medium.
    case ERROR_NOT_READY:
      return {kDiskNotReady, "the drive is not ready"};
    // The medium or the device failed.
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_DOS_DISK:
    case ERROR_IO_DEVICE:
      return {kDeviceIoError, "input/output error"};
    // The network connection to the file's server broke.
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      return {kDeviceIoError, "the network connection broke"};
    // No file handle can be had.
    case ERROR_TOO_MANY_OPEN_FILES:
      return {kTooManyFiles, "too many open files"};
    // The directory takes no more entries.
    case ERROR_CANNOT_MAKE:
      return {kTooManyFiles, "the directory takes no more files"};
    // No memory, or no kernel resources, for the operation.
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
      return {kOutOfMemory, "out of memory"};
    default:
      break;
  }
  // Everything else, by what was being done.
  return FailureByOperation(op, "Windows error " + std::to_string(static_cast<DWORD>(error)));
}

}  // namespace zoruzi::host
