// Making the backup by a hard link where the file system has them, else by
// a flushed copy, always under a temporary name first. This file owns only
// the backup's name and bytes: it must not write or move the INI file.
#include "host/windows/backup.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/errors.h"
#include "host/windows/identity.h"
#include "host/windows/open_file.h"
#include "host/windows/temporary_file.h"

namespace zoruzi::host {

bool CopyForBackup(const std::wstring& target, const std::wstring& temp) {
  if (::CopyFileW(target.c_str(), temp.c_str(), TRUE) == 0) {
    const DWORD error = ::GetLastError();
    if (NameTaken(error)) return false;
    Fail(error, FileOp::kOpenForWriting);
  }
  try {
    // CopyFileW gives the copy the directory's access list, not the file's:
    // a backup of a file only its owner may read would be open to whoever
    // the directory lets in.
    TakeOverSecurity(target, temp);
    Handle copy(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy.valid() || ::FlushFileBuffers(copy.get()) == 0) FailLast(FileOp::kSync);
  } catch (...) {
    ::DeleteFileW(temp.c_str());
    throw;
  }
  return true;
}

void MakeBackup(const std::wstring& target, const std::wstring& backup) {
  std::uint32_t seed = Seed();
  std::wstring temp;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) Fail(ERROR_FILE_EXISTS, FileOp::kOpenForWriting);
    // Named after the INI file, as the temporary file is: a leftover of a
    // killed run says whose it is.
    temp = TemporaryName(target, seed);
    if (::CreateHardLinkW(temp.c_str(), target.c_str(), nullptr) != 0) break;
    DWORD error = ::GetLastError();
    if (NameTaken(error)) continue;
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
      Fail(error, FileOp::kOpenForWriting);
    }
    if (!CopyForBackup(target, temp)) continue;
    break;
  }
  if (::MoveFileExW(temp.c_str(), backup.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    Fail(error, FileOp::kRename);
  }
  // A backup that is already a link to the file (left by a run that failed
  // after making it) is the same file as the new link: wine, as POSIX's
  // rename does, then leaves both names and reports success. The temporary
  // name must not stay behind as a hidden third link.
  ::DeleteFileW(temp.c_str());
}

}  // namespace zoruzi::host
