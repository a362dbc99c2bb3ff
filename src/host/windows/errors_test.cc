/*
 * Checks the translation of Windows error codes to run-time error numbers with a single table: a
 * row holds a code, the operation under way and what is known of the directory, and a loop passes
 * these to ErrorNumberFor and compares the result. No file is touched, so the rows are independent
 * and their order is free. The expected numbers are written as literals, so a changed constant
 * shows up as a failing row.
 */
#include "host/errors.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace zoruzi::host {
namespace {

// Lacking from the mingw-w64 headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

// One row of the table, filled by position, so the order of the fields must match the
// initialisers.
struct MappingCase {
  const char* name;
  DWORD error;
  FileOp op;
  // Matters for ERROR_FILE_NOT_FOUND alone: when reading, false gives 53 and true gives 76. An
  // open for writing gives 76 even with false.
  bool directory_missing;
  int number;
};

TEST(ErrorNumberForTest, Mapping) {
  // The last six rows use codes that have no case in either switch of errors.cc, so the operation
  // alone decides: ERROR_INVALID_PARAMETER gives 53 for an open for reading, 75 for a read, 67 for
  // an open for writing and 57 for a write.
  const std::vector<MappingCase> cases = {
      {"file not found", ERROR_FILE_NOT_FOUND, FileOp::kOpenForReading, false, 53},
      {"file and directory not found", ERROR_FILE_NOT_FOUND, FileOp::kOpenForReading, true, 76},
      {"directory gone while creating", ERROR_FILE_NOT_FOUND, FileOp::kOpenForWriting, false, 76},
      {"path not found", ERROR_PATH_NOT_FOUND, FileOp::kOpenForReading, false, 76},
      {"bad directory name", ERROR_DIRECTORY, FileOp::kOpenForWriting, false, 76},
      {"no such server", ERROR_BAD_NETPATH, FileOp::kOpenForReading, false, 76},
      {"link loop", ERROR_CANT_RESOLVE_FILENAME, FileOp::kOpenForReading, false, 76},
      {"access denied", ERROR_ACCESS_DENIED, FileOp::kOpenForReading, false, 75},
      {"no privilege", ERROR_PRIVILEGE_NOT_HELD, FileOp::kRename, false, 75},
      {"read-only attribute", ERROR_FILE_READ_ONLY, FileOp::kOpenForWriting, false, 75},
      {"sharing violation", ERROR_SHARING_VIOLATION, FileOp::kOpenForReading, false, 70},
      {"lock violation", ERROR_LOCK_VIOLATION, FileOp::kRead, false, 70},
      {"mapped by another program", ERROR_USER_MAPPED_FILE, FileOp::kRename, false, 70},
      {"write-protected medium", ERROR_WRITE_PROTECT, FileOp::kWrite, false, 70},
      {"disk full", ERROR_DISK_FULL, FileOp::kWrite, false, 61},
      {"handle disk full", ERROR_HANDLE_DISK_FULL, FileOp::kWrite, false, 61},
      {"quota", kDiskQuotaExceeded, FileOp::kSync, false, 61},
      {"file too large", ERROR_FILE_TOO_LARGE, FileOp::kWrite, false, 61},
      {"drive not ready", ERROR_NOT_READY, FileOp::kOpenForReading, false, 71},
      {"CRC error", ERROR_CRC, FileOp::kRead, false, 57},
      {"general failure", ERROR_GEN_FAILURE, FileOp::kWrite, false, 57},
      {"device error", ERROR_IO_DEVICE, FileOp::kSync, false, 57},
      {"network gone", ERROR_NETNAME_DELETED, FileOp::kRead, false, 57},
      {"no such drive", ERROR_INVALID_DRIVE, FileOp::kOpenForReading, false, 68},
      {"no such device", ERROR_DEV_NOT_EXIST, FileOp::kOpenForReading, false, 68},
      {"too many open files", ERROR_TOO_MANY_OPEN_FILES, FileOp::kOpenForReading, false, 67},
      {"directory full", ERROR_CANNOT_MAKE, FileOp::kOpenForWriting, false, 67},
      {"invalid name", ERROR_INVALID_NAME, FileOp::kOpenForReading, false, 64},
      {"name too long", ERROR_FILENAME_EXCED_RANGE, FileOp::kOpenForReading, false, 64},
      {"no memory", ERROR_NOT_ENOUGH_MEMORY, FileOp::kRead, false, 7},
      {"no resources", ERROR_NO_SYSTEM_RESOURCES, FileOp::kWrite, false, 7},
      {"other open for reading", ERROR_INVALID_PARAMETER, FileOp::kOpenForReading, false, 53},
      {"other read", ERROR_INVALID_PARAMETER, FileOp::kRead, false, 75},
      {"other open for writing", ERROR_INVALID_PARAMETER, FileOp::kOpenForWriting, false, 67},
      {"other write", ERROR_INVALID_PARAMETER, FileOp::kWrite, false, 57},
      {"other replace", ERROR_NOT_SAME_DEVICE, FileOp::kRename, false, 57},
      {"other lock", ERROR_INVALID_FUNCTION, FileOp::kLock, false, 57},
  };
  for (const MappingCase& c : cases) {
    // EXPECT rather than ASSERT, so one wrong row doesn't hide those after it; the row's name
    // tells which one failed.
    EXPECT_EQ(ErrorNumberFor(static_cast<int>(c.error), c.op, c.directory_missing), c.number)
        << c.name;
  }
}

}  // namespace
}  // namespace zoruzi::host
