// Making the backup by a hard link where the file system has them, else by
// a flushed copy, always under a temporary name first. This file owns only
// the backup's name and bytes: it must not write or move the INI file.
#include "host/windows/backup.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/errors.h"
#include "host/windows/open_file.h"
#include "host/windows/temporary_file.h"

namespace zoruzi::host {

void MakeBackup(const std::wstring& target, const std::wstring& backup) {
  std::uint32_t seed = Seed();
  std::wstring temp;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) Fail(ERROR_FILE_EXISTS, FileOp::kOpenForWriting);
    temp = TemporaryName(backup, seed);
    if (::CreateHardLinkW(temp.c_str(), target.c_str(), nullptr) != 0) break;
    DWORD error = ::GetLastError();
    if (NameTaken(error)) continue;
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
      Fail(error, FileOp::kOpenForWriting);
    }
    if (::CopyFileW(target.c_str(), temp.c_str(), TRUE) == 0) {
      error = ::GetLastError();
      if (NameTaken(error)) continue;
      Fail(error, FileOp::kOpenForWriting);
    }
    Handle copy(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy.valid() || ::FlushFileBuffers(copy.get()) == 0) {
      error = ::GetLastError();
      copy.Close();
      ::DeleteFileW(temp.c_str());
      Fail(error, FileOp::kSync);
    }
    break;
  }
  if (::MoveFileExW(temp.c_str(), backup.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    Fail(error, FileOp::kRename);
  }
}

}  // namespace zoruzi::host
