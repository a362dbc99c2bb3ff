/*
 * Pins how a host error becomes an error number and a cause. A table pairs an errno value and the
 * operation under way with the number expected, and each row also demands a cause that is not
 * empty. A second test compares some causes word for word, since they are shown to the user. Both
 * reach the fixed answers of FailureFor's switch as well as its fallback by operation.
 */
#include "host/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace zoruzi::host {
namespace {

struct MappingCase {
  const char* name;
  int error;
  FileOp op;
  // Read for ENOENT alone: opening for reading gives 53 when false and 76 when true, while opening
  // for writing gives 76 either way.
  bool directory_missing;
  int number;
};

TEST(ErrorNumberForTest, Mapping) {
  // EINVAL and EXDEV have no case in the switch, so in those rows the operation decides: EINVAL
  // gives 53 on opening for reading but 57 on a write.
  const std::vector<MappingCase> cases = {
      {"file not found", ENOENT, FileOp::kOpenForReading, false, 53},
      {"directory not found", ENOENT, FileOp::kOpenForReading, true, 76},
      {"directory gone while creating", ENOENT, FileOp::kOpenForWriting, false, 76},
      {"not a directory", ENOTDIR, FileOp::kOpenForReading, false, 76},
      {"link loop", ELOOP, FileOp::kOpenForReading, false, 76},
      {"access refused", EACCES, FileOp::kOpenForReading, false, 75},
      {"not permitted", EPERM, FileOp::kOpenForWriting, false, 75},
      {"directory read as a file", EISDIR, FileOp::kRead, false, 75},
      {"read-only file system", EROFS, FileOp::kOpenForWriting, false, 70},
      {"text busy", ETXTBSY, FileOp::kOpenForWriting, false, 70},
      {"busy", EBUSY, FileOp::kRename, false, 70},
      {"lock held", EWOULDBLOCK, FileOp::kLock, false, 70},
      {"lock deadlock", EDEADLK, FileOp::kLock, false, 70},
      {"disk full", ENOSPC, FileOp::kWrite, false, 61},
      {"quota", EDQUOT, FileOp::kWrite, false, 61},
      {"file-size limit", EFBIG, FileOp::kWrite, false, 61},
      {"disk full on flush", ENOSPC, FileOp::kSync, false, 61},
      {"medium failed", EIO, FileOp::kRead, false, 57},
      {"no such device", ENXIO, FileOp::kOpenForReading, false, 68},
      {"no device", ENODEV, FileOp::kOpenForReading, false, 68},
      {"too many open files", EMFILE, FileOp::kOpenForReading, false, 67},
      {"file table full", ENFILE, FileOp::kOpenForWriting, false, 67},
      {"name too long", ENAMETOOLONG, FileOp::kOpenForReading, false, 64},
      {"no memory", ENOMEM, FileOp::kRead, false, 7},
      {"mapped file cut short, written", EFAULT, FileOp::kWrite, false, 75},
      {"mapped file cut short, read", EFAULT, FileOp::kRead, false, 75},
      {"other open for reading", EINVAL, FileOp::kOpenForReading, false, 53},
      {"other read", EINVAL, FileOp::kRead, false, 75},
      {"other open for writing", EINVAL, FileOp::kOpenForWriting, false, 67},
      {"other write", EINVAL, FileOp::kWrite, false, 57},
      {"other rename", EXDEV, FileOp::kRename, false, 57},
      {"other close", EINVAL, FileOp::kClose, false, 57},
  };
  for (const MappingCase& c : cases) {
    // The row's name is printed on failure, as the loop runs on past a failed row.
    EXPECT_EQ(ErrorNumberFor(c.error, c.op, c.directory_missing), c.number) << c.name;
    EXPECT_FALSE(FailureFor(c.error, c.op, c.directory_missing).Cause.empty()) << c.name;
  }
}

// The last cause ends in strerror's words with the first capital lowered, so its exact text
// depends on the C library.
TEST(FailureForTest, CausesInPlainWords) {
  EXPECT_EQ(FailureFor(ENOENT, FileOp::kOpenForReading, true).Cause, "no such directory");
  EXPECT_EQ(FailureFor(ENOENT, FileOp::kOpenForReading).Cause, "no such file");
  EXPECT_EQ(FailureFor(EACCES, FileOp::kOpenForWriting).Cause, "permission denied");
  EXPECT_EQ(FailureFor(ENOSPC, FileOp::kWrite).Cause, "no space left on the device");
  // One the table does not name: what was done, and the host's words.
  EXPECT_EQ(FailureFor(EXDEV, FileOp::kRename).Cause,
            "new text cannot be renamed into place: invalid cross-device link");
}

}  // namespace
}  // namespace zoruzi::host
