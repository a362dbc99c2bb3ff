// Putting the new text in place: a temporary file, given the file's identity,
// moved over it in one step; in place only where the directory takes no new
// file. This file owns that choice and the order of the steps; it must not
// decide the new bytes, and leaves the lock, the identity and the backup to
// their own files.
#include "host/write_back.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "host/errors.h"
#include "host/files.h"
#include "host/windows/backup.h"
#include "host/windows/identity.h"
#include "host/windows/lock.h"
#include "host/windows/open_file.h"
#include "host/windows/resolve.h"
#include "host/windows/temporary_file.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {

namespace {

// The INI file as it was read, when it was (the write-back then compares
// each later look with it), and its name as given, for the failures.
struct AsRead {
  std::optional<FileStamp> stamp;
  const std::string& path;
  void Require(const BY_HANDLE_FILE_INFORMATION& now) const {
    if (stamp) RequireAsRead(*stamp, now, path);
  }
};

// A file read that its name no longer finds was taken away by another
// program (removed, or renamed away): nothing is written (70).
void RequireFound(DWORD error, const AsRead& read) {
  if (read.stamp && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
    throw RunTimeError{kPermissionDenied, read.path, kReplacedMeanwhile};
  }
}

// Looks at the file under its final name, which must still hold the file
// read, as it was read (see RequireAsRead). A look that fails is said as
// what it is, not as another program's doing.
void RequireUnchanged(const std::wstring& target, const AsRead& read) {
  if (!read.stamp) return;
  Handle file(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION now{};
  if (!file.valid() || ::GetFileInformationByHandle(file.get(), &now) == 0) {
    const DWORD error = ::GetLastError();
    RequireFound(error, read);
    HostFailure failure = FailureFor(static_cast<int>(error), FileOp::kRead);
    throw RunTimeError{failure.Number, read.path, failure.Cause + "; nothing written"};
  }
  read.Require(now);
}

// The old way of writing, used only where the directory takes no new file:
// the file is written where it stands, then cut to its new length. Opened
// so, no other program may write it until it is closed: the look at it
// through that handle is the last one needed.
void OverwriteInPlace(const std::wstring& target, const AsRead& read,
                      const std::function<void(const ByteSink&)>& produce) {
  Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) FailLast(FileOp::kOpenForWriting);
  BY_HANDLE_FILE_INFORMATION now{};
  if (::GetFileInformationByHandle(file.get(), &now) == 0) FailLast(FileOp::kRead);
  read.Require(now);
  WriteAndFlush(file.get(), produce);
  if (::SetEndOfFile(file.get()) == 0) FailLast(FileOp::kWrite);
  if (!file.Close()) FailLast(FileOp::kClose);
}

bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
}

// Moves the temporary file over the target in one step of the file system,
// not returning until the move is on the disk (MOVEFILE_WRITE_THROUGH): the
// rename and directory flush of POSIX. (ReplaceFileW would keep more of the
// former file, but is not a single step everywhere: under wine the name is
// missing for a moment, and a run starting then finds no file.) A sharing
// violation, as when another run looks the file up, is tried again for
// about two seconds. Each try looks at the file first: the program that
// held it may have written it. Returns 0 or the error of the last try.
DWORD PutInPlace(const std::wstring& temp, const std::wstring& target, const AsRead& read) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) ::Sleep(50);
    RequireUnchanged(target, read);
    if (::MoveFileExW(temp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    error = ::GetLastError();
    if (!IsTransient(error)) return error;
  }
  return error;
}

// Whether this user's token is granted writing by the file's access list:
// the check an open for writing makes, made without opening. Where the list
// cannot be read (a file system keeping none, a list this user may not
// read), the open itself is left to answer in the real run.
bool MayWrite(const std::wstring& path) {
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  ::GetFileSecurityW(path.c_str(), wanted, nullptr, 0, &size);
  if (size == 0) return true;
  std::string descriptor(size, '\0');
  if (::GetFileSecurityW(path.c_str(), wanted, descriptor.data(), size, &size) == 0) {
    return true;
  }
  HANDLE process_token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token) ==
      0) {
    FailLast(FileOp::kOpenForWriting);
  }
  Handle primary(process_token);
  HANDLE impersonation = nullptr;
  if (::DuplicateToken(primary.get(), SecurityImpersonation, &impersonation) == 0) {
    FailLast(FileOp::kOpenForWriting);
  }
  Handle token(impersonation);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD desired = GENERIC_WRITE;
  ::MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (::AccessCheck(descriptor.data(), token.get(), desired, &mapping, &privileges,
                    &privileges_size, &granted, &allowed) == 0) {
    FailLast(FileOp::kOpenForWriting);
  }
  return allowed != FALSE;
}

// Fills the temporary file `temp` (open as `file`), gives it the file's
// identity and moves it over `target`; on any failure the temporary file
// goes, and the file keeps its bytes.
void SwitchIn(Handle& file, const std::wstring& temp, const std::wstring& target,
              const BY_HANDLE_FILE_INFORMATION& original, const AsRead& read,
              const Producer& produce) {
  try {
    TakeOverMetadata(target, temp, original, file.get());
    WriteAndFlush(file.get(), produce);
    if (!file.Close()) FailLast(FileOp::kClose);
    // Set by name once the file is closed, like the move that follows.
    const DWORD kept = original.dwFileAttributes & kKeptAttributes;
    ::SetFileAttributesW(temp.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    if (const DWORD error = PutInPlace(temp, target, read); error != 0) {
      Fail(error, FileOp::kRename);
    }
  } catch (...) {
    file.Close();
    ::DeleteFileW(temp.c_str());
    throw;
  }
}

// The new text is in place: an older backup set aside goes; one that
// cannot be removed fails the run, naming where it stays.
void SettleBackup(const std::string& path, std::optional<PendingBackup>& backup) {
  if (!backup) return;
  std::string aside;
  if (const DWORD error = backup->Settle(aside); error != 0) {
    const HostFailure failure = FailureFor(static_cast<int>(error), FileOp::kWrite);
    throw RunTimeError{failure.Number, path,
                       "the new text is in place, but the older backup stays in the temporary "
                       "file " + aside + ": " + failure.Cause,
                       0, true};
  }
}

}  // namespace

void CheckWritable(const InputFile& ini, const ReplaceOptions&, bool) {
  // The questions the write-back asks before it writes, asked without
  // opening the file for writing: a dry run must not take a handle another
  // program could see, nor touch the file's times. Only whether another
  // program holds the file without sharing it is left to the real run, as
  // nothing but an open for writing can tell.
  const std::wstring wide = Widen(ini.path_);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailLast(FileOp::kOpenForWriting);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(ERROR_FILE_READ_ONLY, FileOp::kOpenForWriting);
  }
  if (!MayWrite(wide)) Fail(ERROR_ACCESS_DENIED, FileOp::kOpenForWriting);
}

// The file is found again by the name it was opened under: a file still
// open cannot be replaced here, so FinishReading has closed it.
void ReplaceFileContents(const InputFile& ini, const ReplaceOptions& options,
                         const Producer& produce) {
  const std::string& path = ini.path_;
  const std::wstring wide = Widen(path);
  std::optional<FileStamp> stamp;
  if (ini.read_.set) {
    stamp = FileStamp{ini.read_.dev, ini.read_.ino, ini.read_.size, ini.read_.modified_s,
                      ini.read_.modified_ns};
  }
  const AsRead read{stamp, path};
  // The file's final name: links are followed, so the temporary file goes
  // beside the file itself and a link stays a link.
  std::wstring target;
  BY_HANDLE_FILE_INFORMATION original{};
  {
    Handle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      RequireFound(::GetLastError(), read);
      FailLast(FileOp::kOpenForWriting);
    }
    target = FinalNameOf(file.get(), FileOp::kOpenForWriting);
    if (::GetFileInformationByHandle(file.get(), &original) == 0) {
      FailLast(FileOp::kOpenForWriting);
    }
  }
  const DWORD attributes = original.dwFileAttributes;
  // A read-only file is refused, as it is on POSIX, although Windows would
  // let it be replaced.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(ERROR_FILE_READ_ONLY, FileOp::kOpenForWriting);
  // Opening for writing changes nothing, yet asks whether this user may
  // write the file (its access list) and whether another program holds it
  // without sharing it.
  {
    Handle probe(::CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) FailLast(FileOp::kOpenForWriting);
  }
  // The file was closed after it was read, and others may have written or
  // replaced it since, ignoring the lock: before anything is made (the
  // backup, the temporary file), it must still be the file read.
  read.Require(original);

  ConsoleCtrlHold hold;
  // A run ended by force while it made its backup left a link to the file
  // under a temporary name; under the lock no run is making one now.
  if (original.nNumberOfLinks > 1) {
    const FileStamp file = StampOf(original);
    RemoveLeftoverLinks(target, file.volume, file.index);
  }
  std::optional<PendingBackup> backup;
  if (!options.BackupSuffix.empty()) {
    const std::size_t slash = path.find_last_of("\\/");
    backup.emplace(target, target + Widen(options.BackupSuffix), path,
                   slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    try {
      backup->Make();
    } catch (RunTimeError& error) {
      error.Cause = "the backup " + path + options.BackupSuffix + " cannot be made: " +
                    (error.Cause.empty() ? std::string(DefaultCause(error.Number)) : error.Cause);
      throw;
    }
  }
  std::wstring temp;
  Handle file(CreateTemporary(target, temp));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED) Fail(error, FileOp::kOpenForWriting);
    OverwriteInPlace(target, read, produce);
  } else {
    SwitchIn(file, temp, target, original, read, produce);
  }
  SettleBackup(path, backup);
}

}  // namespace zoruzi::host
