// A missing INI file made, empty, for a verb that creates it; and for a dry
// run, the look that tells whether it could be made, which makes nothing.
#include <windows.h>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/files.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {

bool CreateMissingFile(const std::string& path) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  const std::wstring wide = Widen(path);
  // CREATE_NEW: a file that appears meanwhile is never truncated.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    throw ErrorFor(static_cast<int>(error), FileOp::kOpenForWriting, path,
                   error == ERROR_PATH_NOT_FOUND);
  }
  ::CloseHandle(file);
  return true;
}

bool MissingFileCanBeMade(const std::string& path, const ReplaceOptions& /*options*/) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  const std::wstring wide = Widen(path);
  if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return true;
  // A missing directory, or a name that cannot be looked at, fails as the
  // create would.
  throw ErrorFor(static_cast<int>(error), FileOp::kOpenForWriting, path,
                 error == ERROR_PATH_NOT_FOUND);
}

void RemoveCreatedFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 &&
      data.nFileSizeLow == 0) {
    ::DeleteFileW(wide.c_str());
  }
}

}  // namespace zoruzi::host
