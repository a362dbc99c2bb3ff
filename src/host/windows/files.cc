#include "host/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/windows/wide_text.h"

// Runs on one INI file take turns through a named mutex rather than through
// the file itself. On POSIX the lock is held on the open file from before it
// is read until after the rename; on Windows a file that is open, even with
// every sharing mode, cannot be replaced (MoveFileExW and ReplaceFileW fail
// with a sharing violation), and a byte-range lock (LockFileEx) dies with the
// handle. So the lock lives beside the file, in the kernel's namespace:
// "Global\zoruzi-ini-" and a hash of the file's full name (as Windows
// resolves it: drive letter or server, long names, links followed) taken
// without regard to case, as Windows compares names. The mutex is held from
// before the file is opened for reading until after its replacement is in
// place, and is released by Windows when a run dies, so a killed run never
// leaves a lock behind, and no lock file is left in the directory. It spans
// every session of one machine; like an advisory lock on POSIX it does not
// stop other programs, and runs on two machines sharing a network drive do
// not see each other's lock.
//
// Finding the full name needs the file opened for a moment. A run that does
// so while another replaces the file makes that replace fail with a sharing
// violation, as can a virus scanner or an indexer holding the file briefly;
// the replace is therefore tried again for a while before the run gives up
// with 70.

namespace zoruzi::host {

namespace {

[[noreturn]] void Fail(DWORD error, FileOp op) {
  throw ErrorFor(static_cast<int>(error), op, std::string());
}

[[noreturn]] void FailLast(FileOp op) { Fail(::GetLastError(), op); }

// Closes a HANDLE when it goes; for the handles that live inside one call.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now; returns false (GetLastError says why) when closing fails.
  bool Close() {
    if (!valid()) return true;
    const bool closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes the new text takes over from the file it replaces. (A
// read-only file is refused before.)
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool DirectoryExists(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file that cannot be opened for reading: tell a missing file (53, with
// its name) from a missing directory on the way to it (76). Windows drops
// the spaces and dots that end a name, so a name of spaces alone comes back
// as a path not found although its directory is there: the file is what is
// missing then.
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

// The name Windows gives the open file: absolute, long names, links followed,
// with a "\\?\" prefix that lifts the length limit of other names.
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

// The mutex's name for the file: a hash of its final name raised to
// capitals (FNV-1a, 64 bits). Two files sharing a hash merely take turns.
std::wstring LockNameFor(const std::wstring& final_name) {
  std::wstring upper(final_name.size(), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, final_name.data(),
                  static_cast<int>(final_name.size()), upper.data(),
                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : upper) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t digits[17];
  for (int i = 15; i >= 0; --i) {
    digits[i] = L"0123456789abcdef"[hash & 15];
    hash >>= 4;
  }
  digits[16] = L'\0';
  return std::wstring(L"Global\\zoruzi-ini-") + digits;
}

// Opens (or creates) the file's mutex and waits for it. Anyone may use the
// mutex (it has no access list), so runs by different users on one file take
// turns too. Returns 0 when no mutex can be had; the run then goes on
// unlocked, as it does on POSIX where a file system has no locks.
HANDLE TakeLock(const std::wstring& final_name) {
  SECURITY_DESCRIPTOR descriptor;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const std::wstring name = LockNameFor(final_name);
  HANDLE mutex = ::CreateMutexW(&attributes, FALSE, name.c_str());
  if (mutex == nullptr) mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex == nullptr) return nullptr;
  // WAIT_ABANDONED: the run that held it died; the file holds its former
  // or its new bytes, as every kill leaves it, and the mutex is now ours.
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(mutex);
    Fail(error, FileOp::kLock);
  }
  return mutex;
}

void ReleaseLock(std::intptr_t lock) {
  if (lock == 0) return;
  const auto mutex = reinterpret_cast<HANDLE>(lock);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

HANDLE OpenForReading(const std::wstring& wide) {
  return ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// The INI file must be a file on a disk: not a directory (which cannot be
// opened this way anyway), a device such as NUL or CON, or a pipe.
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

int DescriptorFor(HANDLE file) {
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    throw RunTimeError{kTooManyFiles, {}, "too many open files"};
  }
  return fd;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::_close(fd);
}

// Holds off Ctrl-C, Ctrl-Break and the closing of the console for as long as
// a temporary file exists. The handler runs on a thread of its own: it waits
// there until the hold ends, then passes the event on to the default
// handler, which ends the process. So an interrupted run finishes or removes
// its temporary file first, as SIGINT waits on POSIX. (Windows ends the
// process anyway some seconds after the console is closed.)
class ConsoleCtrlHold {
 public:
  ConsoleCtrlHold() {
    ::ResetEvent(HoldEnded());
    ::SetConsoleCtrlHandler(&Handler, TRUE);
  }
  ~ConsoleCtrlHold() {
    ::SetEvent(HoldEnded());
    ::SetConsoleCtrlHandler(&Handler, FALSE);
  }
  ConsoleCtrlHold(const ConsoleCtrlHold&) = delete;
  ConsoleCtrlHold& operator=(const ConsoleCtrlHold&) = delete;

 private:
  // Made once, never closed, set whenever no hold is in force.
  static HANDLE HoldEnded() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return event;
  }
  static BOOL WINAPI Handler(DWORD /*event*/) {
    ::WaitForSingleObject(HoldEnded(), INFINITE);
    return FALSE;
  }
};

// Collects the pieces of the new text in a buffer and hands it to the file
// a megabyte at a time: Windows has no gathering write for ordinary files.
class BufferedWriter {
 public:
  explicit BufferedWriter(HANDLE file) : file_(file) { buffer_.reserve(kSize); }

  void Append(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t room = kSize - buffer_.size();
      const std::size_t take = std::min(room, bytes.size());
      buffer_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      if (buffer_.size() == kSize) Flush();
    }
  }

  void Flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      DWORD written = 0;
      if (::WriteFile(file_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ==
          0) {
        FailLast(FileOp::kWrite);
      }
      if (written == 0) Fail(ERROR_WRITE_FAULT, FileOp::kWrite);
      rest.remove_prefix(written);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kSize = std::size_t{1} << 20;
  HANDLE file_;
  std::string buffer_;
};

void WriteAndFlush(HANDLE file, const std::function<void(const ByteSink&)>& produce) {
  BufferedWriter writer(file);
  produce([&writer](std::string_view bytes) { writer.Append(bytes); });
  writer.Flush();
  if (::FlushFileBuffers(file) == 0) FailLast(FileOp::kSync);
}

// The old way of writing, used only where the directory takes no new file:
// the file is written where it stands, then cut to its new length.
void OverwriteInPlace(const std::wstring& target,
                      const std::function<void(const ByteSink&)>& produce) {
  Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) FailLast(FileOp::kOpenForWriting);
  WriteAndFlush(file.get(), produce);
  if (::SetEndOfFile(file.get()) == 0) FailLast(FileOp::kWrite);
  if (!file.Close()) FailLast(FileOp::kClose);
}

// A name beside `name` for a file being made: `name` followed by ".zoruzi-"
// and six letters. Taken only where it does not exist yet, so no other file
// is ever overwritten.
std::wstring TemporaryName(const std::wstring& name, std::uint32_t& seed) {
  std::wstring temp = name + L".zoruzi-";
  for (int i = 0; i < 6; ++i) {
    seed = seed * 1664525u + 1013904223u;
    temp += L"abcdefghijklmnopqrstuvwxyz"[(seed >> 16) % 26];
  }
  return temp;
}

std::uint32_t Seed() { return ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount(); }

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Creates the temporary file beside `target` (CREATE_NEW).
HANDLE CreateTemporary(const std::wstring& target, std::wstring& temp) {
  std::uint32_t seed = Seed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryName(target, seed);
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    if (!NameTaken(error)) {
      ::SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Keeps the former bytes under the name `backup`, made as safely as the new
// text: a second name for the file itself (a hard link), made under a
// temporary name and moved into place in one step. Once the new text has
// replaced the file, the link is all that is left of the former one, so it
// holds exactly the former bytes and cost no copy. Where the file system
// has no hard links (FAT), a copy flushed to disk is moved into place
// instead. Throws RunTimeError, removing what it made, when it cannot.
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

bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
}

// Gives the temporary file what the INI file has besides its bytes, as the
// mode and owner are kept on POSIX: its access list (failing the run when
// that cannot be done, or the new file would be open to whoever the
// directory lets in), its owner and group where this user may set them, its
// attributes and its creation time. A file system without access lists
// (FAT) has none to give.
void TakeOverMetadata(const std::wstring& target, const std::wstring& temp,
                      const BY_HANDLE_FILE_INFORMATION& original, HANDLE file) {
  ::SetFileTime(file, &original.ftCreationTime, nullptr, nullptr);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  const DWORD got = ::GetNamedSecurityInfoW(
      target.c_str(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
      &group, &dacl, nullptr, &descriptor);
  if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) return;
  if (got != ERROR_SUCCESS) Fail(got, FileOp::kOpenForWriting);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // A list that inherits from the directory goes on inheriting; its
  // inherited entries are then taken from the directory again.
  const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0
                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
  std::wstring name = temp;
  const DWORD set = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | protection, nullptr,
                                            nullptr, dacl, nullptr);
  if (set == ERROR_SUCCESS) {
    (void)::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                                  group, nullptr, nullptr);
  }
  ::LocalFree(descriptor);
  if (set != ERROR_SUCCESS && set != ERROR_NOT_SUPPORTED && set != ERROR_INVALID_FUNCTION) {
    Fail(set, FileOp::kOpenForWriting);
  }
}

// Moves the temporary file over the target in one step of the file system,
// not returning until the move is on the disk (MOVEFILE_WRITE_THROUGH): the
// rename and directory flush of POSIX. (ReplaceFileW would keep more of the
// former file, but is not a single step everywhere: under wine the name is
// missing for a moment, and a run starting then finds no file.) A sharing
// violation, as when another run looks the file up, is tried again for
// about two seconds. Returns 0 or the error of the last try.
DWORD PutInPlace(const std::wstring& temp, const std::wstring& target) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) ::Sleep(50);
    if (::MoveFileExW(temp.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    error = ::GetLastError();
    if (!IsTransient(error)) return error;
  }
  return error;
}

}  // namespace

// Windows file systems take at most 255 UTF-16 units in one part of a name
// and 32,767 in a whole one; a longer name is refused here, as POSIX refuses
// it with ENAMETOOLONG, rather than reported as missing.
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

// The lock's wait is not timed here: the named mutex is waited for as long
// as its holder keeps it.
InputFile InputFile::Open(const std::string& path, Kind kind, int /*lock_timeout_seconds*/) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  const std::wstring wide = Widen(path);
  if (NameTooLong(wide)) Fail(ERROR_FILENAME_EXCED_RANGE, FileOp::kOpenForReading);
  if (kind == Kind::kAny) {
    HANDLE file = OpenForReading(wide);
    if (file == INVALID_HANDLE_VALUE) FailOpenForReading(::GetLastError(), path, wide);
    return InputFile(DescriptorFor(file));
  }
  // The lock is taken by the file's final name, which needs it open; it is
  // closed again while waiting, so as not to hold up the run whose turn it
  // is, and opened again once the turn is ours. Should the name then lead
  // elsewhere (a link changed meanwhile), the lock follows it.
  std::wstring final_name;
  {
    Handle file(OpenForReading(wide));
    if (!file.valid()) FailOpenForReading(::GetLastError(), path, wide);
    RequireDiskFile(file.get());
    final_name = FinalNameOf(file.get(), FileOp::kOpenForReading);
  }
  for (;;) {
    const auto lock = reinterpret_cast<std::intptr_t>(TakeLock(final_name));
    HANDLE file = OpenForReading(wide);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      ReleaseLock(lock);
      FailOpenForReading(error, path, wide);
    }
    InputFile opened(DescriptorFor(file));
    opened.lock_ = lock;
    opened.path_ = path;
    RequireDiskFile(file);
    const std::wstring now = FinalNameOf(file, FileOp::kOpenForReading);
    if (::CompareStringOrdinal(now.c_str(), -1, final_name.c_str(), -1, TRUE) == CSTR_EQUAL) {
      return opened;
    }
    final_name = now;
  }
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lock_(std::exchange(other.lock_, 0)),
      path_(std::move(other.path_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly(fd_);
    ReleaseLock(lock_);
    fd_ = std::exchange(other.fd_, -1);
    lock_ = std::exchange(other.lock_, 0);
    path_ = std::move(other.path_);
  }
  return *this;
}

InputFile::~InputFile() {
  CloseQuietly(fd_);
  ReleaseLock(lock_);
}

std::size_t InputFile::Read(char* buffer, std::size_t capacity) {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
  DWORD got = 0;
  if (::ReadFile(file, buffer, asked, &got, nullptr) != 0) return got;
  const DWORD error = ::GetLastError();
  // A pipe whose writer has finished ends the data, as does the end of a
  // file read past.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  Fail(error, FileOp::kRead);
}

InputFile InputFile::StandardInput() {
  const int fd = ::_dup(::_fileno(stdin));
  if (fd < 0) Fail(ERROR_INVALID_HANDLE, FileOp::kOpenForReading);
  // The pattern's bytes as they come: no CR LF made LF, no end at a Ctrl-Z.
  ::_setmode(fd, _O_BINARY);
  return InputFile(fd);
}

std::size_t InputFile::ReadAt(char* buffer, std::size_t capacity, std::uint64_t offset) const {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  // A read at an offset moves the file's position on a handle opened for
  // plain reading, so the position Read goes on from is put back after.
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  if (::SetFilePointerEx(file, zero, &position, FILE_CURRENT) == 0) FailLast(FileOp::kRead);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
  DWORD got = 0;
  const bool read = ::ReadFile(file, buffer, asked, &got, &at) != 0;
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  if (read) return got;
  if (error == ERROR_HANDLE_EOF) return 0;
  Fail(error, FileOp::kRead);
}

std::uint64_t InputFile::Size() const {
  const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) == 0) FailLast(FileOp::kRead);
  return static_cast<std::uint64_t>(size.QuadPart);
}

void CheckWritable(const InputFile& ini) {
  // The questions the write-back asks before it writes, without changing
  // anything: the read-only attribute, and whether this user may open the
  // file for writing (its access list, another program holding it).
  const std::wstring wide = Widen(ini.path_);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailLast(FileOp::kOpenForWriting);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(ERROR_FILE_READ_ONLY, FileOp::kOpenForWriting);
  }
  Handle probe(::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.valid()) FailLast(FileOp::kOpenForWriting);
}

// The replace cannot pass a file still open, so the INI file is closed here;
// its lock, the mutex, stays held.
void InputFile::FinishReading() {
  CloseQuietly(fd_);
  fd_ = -1;
}

// The file is found again by the name it was opened under: a file still
// open cannot be replaced here, so FinishReading has closed it.
void ReplaceFileContents(const InputFile& ini, const ReplaceOptions& options,
                         const Producer& produce) {
  const std::string& path = ini.path_;
  const std::wstring wide = Widen(path);
  // The file's final name: links are followed, so the temporary file goes
  // beside the file itself and a link stays a link.
  std::wstring target;
  BY_HANDLE_FILE_INFORMATION original{};
  {
    Handle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) FailLast(FileOp::kOpenForWriting);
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

  ConsoleCtrlHold hold;
  if (!options.BackupSuffix.empty()) {
    try {
      MakeBackup(target, target + Widen(options.BackupSuffix));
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
    if (error == ERROR_ACCESS_DENIED) {
      OverwriteInPlace(target, produce);
      return;
    }
    Fail(error, FileOp::kOpenForWriting);
  }
  try {
    TakeOverMetadata(target, temp, original, file.get());
    WriteAndFlush(file.get(), produce);
  } catch (...) {
    file.Close();
    ::DeleteFileW(temp.c_str());
    throw;
  }
  if (!file.Close()) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    Fail(error, FileOp::kClose);
  }
  // Set by name once the file is closed, like the move that follows.
  const DWORD kept = attributes & kKeptAttributes;
  ::SetFileAttributesW(temp.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
  if (const DWORD error = PutInPlace(temp, target); error != 0) {
    ::DeleteFileW(temp.c_str());
    Fail(error, FileOp::kRename);
  }
}

}  // namespace zoruzi::host
