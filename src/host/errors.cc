#include "host/errors.h"

namespace zoruzi::host {

HostFailure FailureByOperation(FileOp op, std::string_view host_words) {
  // The number by what was being done: a file that cannot be opened for
  // reading is "not found" (53), a failed read is an access error (75), a
  // file that cannot be opened for writing is 67, and a failed write, flush,
  // rename or close is a device error (57).
  int number = kDeviceIoError;
  const char* doing = "failed";
  switch (op) {
    case FileOp::kOpenForReading:
      number = kFileNotFound;
      doing = "cannot be opened";
      break;
    case FileOp::kRead:
      number = kPathFileAccessError;
      doing = "read failed";
      break;
    case FileOp::kOpenForWriting:
      number = kTooManyFiles;
      doing = "cannot be written";
      break;
    case FileOp::kWrite:
      doing = "write failed";
      break;
    case FileOp::kSync:
      doing = "flush to disk failed";
      break;
    case FileOp::kRename:
      doing = "new text cannot be renamed into place";
      break;
    case FileOp::kClose:
      doing = "close failed";
      break;
    case FileOp::kLock:
      doing = "cannot be locked";
      break;
  }
  return {number, std::string(doing) + ": " + std::string(host_words)};
}

}  // namespace zoruzi::host
