// Making the backup by a hard link where the file system has them, else by
// a flushed copy, always under a temporary name first, and keeping an older
// backup until the new text is in place. This file owns only the backups'
// names and bytes: it must not write or move the INI file.
#include "host/windows/backup.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "host/errors.h"
#include "host/process.h"
#include "host/windows/identity.h"
#include "host/windows/open_file.h"
#include "host/windows/temporary_file.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {

namespace {

// The file index of what `name` holds, or 0 where it cannot be looked at.
std::uint64_t IndexOf(const std::wstring& name) {
  Handle file(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || ::GetFileInformationByHandle(file.get(), &info) == 0) return 0;
  return StampOf(info).index;
}

// The last part of a name.
std::wstring LastPart(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// Makes `make(temp)` at a free temporary name beside `beside` and returns
// that name; `make` returns false where the name was taken meanwhile, and
// throws when it cannot make it.
template <typename Make>
std::wstring AtTemporaryName(const std::wstring& beside, Make&& make) {
  std::uint32_t seed = Seed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Named after the INI file, as the temporary file is: a leftover of a
    // run ended by force says whose it is.
    std::wstring temp = TemporaryName(beside, seed);
    if (make(temp)) return temp;
  }
  Fail(ERROR_FILE_EXISTS, FileOp::kOpenForWriting);
}

// Runs `step` (a call returning a BOOL) until it succeeds or fails for
// another reason than a program holding the file, for about two seconds,
// as the move of the new text is tried: the new backup is a link to the
// INI file until the new text is in place, and while another program holds
// that file open (which may be why the run failed) no name of it can be
// moved, removed or replaced. Returns 0 or the last error.
template <typename Step>
DWORD WhileHeld(Step&& step) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) ::Sleep(50);
    if (step() != 0) return 0;
    error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
        error != ERROR_LOCK_VIOLATION) {
      return error;
    }
  }
  return error;
}

}  // namespace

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

PendingBackup::PendingBackup(std::wstring target, std::wstring backup, std::string path,
                             std::string shown)
    : target_(std::move(target)),
      backup_(std::move(backup)),
      path_(std::move(path)),
      shown_(std::move(shown)) {}

std::string PendingBackup::Shown(const std::wstring& name) const {
  return shown_ + Narrow(LastPart(name));
}

void PendingBackup::SetAside() {
  const DWORD attributes = ::GetFileAttributesW(backup_.c_str());
  // A directory under the backup's name is left to refuse the move itself.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return;
  }
  aside_ = AtTemporaryName(target_, [&](const std::wstring& temp) {
    // A second name: the backup's own name keeps the older backup until
    // the new one takes it in one step.
    if (::CreateHardLinkW(temp.c_str(), backup_.c_str(), nullptr) != 0) return true;
    if (NameTaken(::GetLastError())) return false;
    // No link here (FAT, a backup at its most links): the older backup is
    // moved aside, and the name is empty until the new one takes it.
    if (::MoveFileExW(backup_.c_str(), temp.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return true;
    const DWORD error = ::GetLastError();
    if (NameTaken(error)) return false;
    Fail(error, FileOp::kRename);
  });
}

void PendingBackup::Make() {
  const std::wstring made = AtTemporaryName(target_, [&](const std::wstring& temp) {
    if (::CreateHardLinkW(temp.c_str(), target_.c_str(), nullptr) != 0) return true;
    const DWORD error = ::GetLastError();
    if (NameTaken(error)) return false;
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
      Fail(error, FileOp::kOpenForWriting);
    }
    return CopyForBackup(target_, temp);
  });
  try {
    SetAside();
  } catch (...) {
    ::DeleteFileW(made.c_str());
    throw;
  }
  // Moving a link moves a name of the INI file: refused, as the move of
  // the new text is, while another program holds the file.
  if (const DWORD error = WhileHeld([&] {
        return ::MoveFileExW(made.c_str(), backup_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      });
      error != 0) {
    WhileHeld([&] { return ::DeleteFileW(made.c_str()); });
    placed_ = true;  // for the destructor to give the older backup its name back
    placed_index_ = 0;
    Fail(error, FileOp::kRename);
  }
  // A backup that is already a link to the file (left by a run ended by
  // force after making it) is the same file as the new link: wine, as
  // POSIX's rename does, then leaves both names and reports success. The
  // temporary name must not stay behind as a hidden third link.
  ::DeleteFileW(made.c_str());
  placed_ = true;
  placed_index_ = IndexOf(backup_);
}

DWORD PendingBackup::Settle(std::string& aside) {
  placed_ = false;
  if (aside_.empty()) return 0;
  aside = Shown(aside_);
  if (::DeleteFileW(aside_.c_str()) == 0) return ::GetLastError();
  return 0;
}

PendingBackup::~PendingBackup() {
  if (!placed_) return;
  if (aside_.empty()) {
    // The run failed, and there was no backup before it: none is left.
    if (placed_index_ != 0 && IndexOf(backup_) == placed_index_) {
      WhileHeld([&] { return ::DeleteFileW(backup_.c_str()); });
    }
    return;
  }
  // The run failed: the older backup takes its name back in one step, and
  // the former bytes, still the file's, go with the name they had.
  const DWORD error = WhileHeld([&] {
    return ::MoveFileExW(aside_.c_str(), backup_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  });
  if (error != 0) {
    const HostFailure failure = FailureFor(static_cast<int>(error), FileOp::kRename);
    Notice("zoruzi: " + path_ + ": the older backup stays in " + Shown(aside_) + ": " +
           failure.Cause);
    return;
  }
  // An older backup that was a link to the file itself leaves both names
  // after the move (see Make).
  ::DeleteFileW(aside_.c_str());
}

void RemoveLeftoverLinks(const std::wstring& target, std::uint64_t volume, std::uint64_t index) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = LastPart(target);
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((directory + L".*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsTemporaryNameOf(found.cFileName, name)) continue;
    const std::wstring candidate = directory + found.cFileName;
    Handle file(::CreateFileW(candidate.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || ::GetFileInformationByHandle(file.get(), &info) == 0) continue;
    const FileStamp seen = StampOf(info);
    file.Close();
    if (seen.volume == volume && seen.index == index) ::DeleteFileW(candidate.c_str());
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
}

}  // namespace zoruzi::host
