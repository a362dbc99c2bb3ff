// The name as Windows takes it: its limits, its final form, and what a
// failure to open it means (a missing file or a missing directory). This
// file owns those answers; it must not lock, write or decide anything about
// the file's content.
#include "host/windows/resolve.h"

#include <windows.h>

#include <string>

#include "host/errors.h"
#include "host/windows/open_file.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {

namespace {

bool DirectoryExists(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool NameTooLong(const std::wstring& name) {
  if (name.size() > 32767) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = name.size();
    if (end - start > 255) return true;
    start = end + 1;
  }
  return false;
}

HANDLE OpenForReading(const std::wstring& wide) {
  return ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

[[noreturn]] void FailOpenForReading(DWORD error, const std::string& path,
                                     const std::wstring& wide) {
  const bool directory_missing = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
                                 !DirectoryExists(DirectoryOf(wide));
  if (error == ERROR_PATH_NOT_FOUND && !directory_missing) error = ERROR_FILE_NOT_FOUND;
  // A directory cannot be opened as a file: Windows says access is denied.
  if (error == ERROR_ACCESS_DENIED && DirectoryExists(wide)) {
    throw RunTimeError{kPathFileAccessError, path, "is a directory"};
  }
  throw ErrorFor(static_cast<int>(error), FileOp::kOpenForReading, path, directory_missing);
}

std::wstring FinalNameOf(HANDLE file, FileOp op) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(file, name.data(),
                                                     static_cast<DWORD>(name.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) FailLast(op);
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length);
  }
}

void RequireDiskFile(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    throw RunTimeError{kPathFileAccessError, {}, "not a regular file"};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file, &info) == 0) FailLast(FileOp::kOpenForReading);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw RunTimeError{kPathFileAccessError, {}, "not a regular file"};
  }
}

}  // namespace zoruzi::host
