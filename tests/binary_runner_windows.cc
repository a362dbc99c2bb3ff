// The Windows side of the runner: CreateProcessW with a command line quoted
// as the C library splits it again, an environment block of its own, and the
// file operations by their UTF-16 names.
#include <windows.h>

// Has to come before psapi.h: with version 2 the header maps GetProcessMemoryInfo to the K32 name
// that kernel32 exports, so the test needs no psapi library.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/binary_runner.h"
#include "tests/support/apply_diff.h"

namespace zoruzi::testing {

namespace {

// The exit code a run stopped by StopBinary(kKill) ends with.
constexpr DWORD kKilledStatus = 0xDEAD;
// The exit code of a process that Ctrl-C or Ctrl-Break ended.
constexpr DWORD kControlCExit = 0xC000013A;

// The first call, without a buffer, only measures; the second fills a string of that length. Since
// the byte count is passed, no terminator is counted and a NUL inside the text is carried over.
// The API fails on a length of 0, hence the early return for empty text.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// Quotes one argument so that the C library's parsing of the command line
// gives it back unchanged: backslashes are literal unless a quote follows
// them, where each counts twice.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument is quoted too: bare, it would leave only a space in the command line and the
  // child would get one argument fewer.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back as a count until the next character shows whether they must be
  // doubled.
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Twice the run, and one more to escape the quote itself: a\"b has a run of 1, so three
      // backslashes go before the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// The handle is inheritable, and open for both reading and writing, so that one handle can stand
// in for any of the three standard streams. The caller closes it.
HANDLE OpenNul() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

// Starts the binary with its standard output on `out`, and its standard
// error and input on `err` and `in` when given (all inheritable), and
// returns the process's HANDLE.
HANDLE Spawn(const std::vector<std::string>& args, const RunOptions& options, HANDLE out,
             HANDLE err = nullptr, HANDLE in = nullptr) {
  // The path serves twice: as the application name, which spares a search for the program, and as
  // the first word of the command line, where the child expects its own name.
  const std::wstring binary = Widen(ZORUZI_BINARY);
  std::wstring command_line = Quoted(binary);
  for (const std::string& arg : args) command_line += L" " + Quoted(Widen(arg));
  // Each entry ends in a NUL and one more NUL ends the block: V=a gives V=a, NUL, NUL. With no
  // entries a second NUL is added, as even an empty block ends in two. Nothing of the test's own
  // environment is passed on.
  std::wstring environment;
  for (const std::string& entry : options.env) environment += Widen(entry) + L'\0';
  environment += L'\0';
  if (options.env.empty()) environment += L'\0';
  const std::wstring directory = Widen(options.working_directory);

  HANDLE nul = OpenNul();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in != nullptr ? in : nul;
  startup.hStdOutput = out;
  startup.hStdError = err != nullptr ? err : nul;
  PROCESS_INFORMATION process{};
  // Its own process group, so that Ctrl-Break can be sent to it alone.
  const BOOL started = ::CreateProcessW(
      binary.c_str(), command_line.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
      directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  ::CloseHandle(nul);
  if (started == 0) throw std::runtime_error("CreateProcessW " + std::to_string(::GetLastError()));
  ::CloseHandle(process.hThread);
  // The caller now owns this handle; WaitBinary closes it.
  return process.hProcess;
}

// The attributes are reset first because Windows refuses to delete a read-only file, and the
// entries go before their directory because RemoveDirectoryW takes only an empty one. A path that
// does not exist is passed over, so the destructor of TempDir can call this at any time.
void RemoveTree(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(path.c_str());
    return;
  }
  for (const std::string& name : ListDirectory(Narrow(path))) RemoveTree(path + L"\\" + Widen(name));
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

// For a run that the test stops or feeds while it is going: all three standard streams are on NUL,
// so no pipe has to be drained. The StartedRun carries the open process handle, which WaitBinary
// must be given to release.
StartedRun StartBinary(const std::vector<std::string>& args, const RunOptions& options) {
  HANDLE nul = OpenNul();
  HANDLE process = Spawn(args, options, nul);
  ::CloseHandle(nul);
  return StartedRun{reinterpret_cast<std::intptr_t>(process)};
}

// Closes the handle at its end, so a run can be waited for once, and StopBinary must be called
// before that.
RunResult WaitBinary(const StartedRun& run) {
  const auto process = reinterpret_cast<HANDLE>(run.process);
  RunResult result;
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  // Windows reports no signal, so a stopped run is known by its exit code alone; exit_status then
  // keeps its default.
  if (code == kKilledStatus || code == kControlCExit) {
    result.killed = true;
  } else {
    result.exit_status = static_cast<int>(code);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  // The counters can still be read after the process has ended, as long as its handle is open. The
  // peak comes in bytes: 5242880 becomes 5120 KB.
  if (::GetProcessMemoryInfo(process, &memory, sizeof memory) != 0) {
    result.max_rss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  ::CloseHandle(process);
  return result;
}

// Only asks for the end and leaves the handle open; WaitBinary must still follow.
bool StopBinary(const StartedRun& run, Stop how) {
  const auto process = reinterpret_cast<HANDLE>(run.process);
  switch (how) {
    case Stop::kKill:
      return ::TerminateProcess(process, kKilledStatus) != 0;
    case Stop::kInterrupt:
      // The process leads the group Spawn made for it, so its id is also the group's id. It is
      // Ctrl-Break because a new group starts with Ctrl-C disabled.
      return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetProcessId(process)) != 0;
    case Stop::kTerminate:
      return false;
  }
  return false;
}

RunResult RunBinary(const std::vector<std::string>& args, const RunOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Standard output, standard error, standard input: the child's ends are
  // inherited, the test's are not.
  HANDLE out[2] = {nullptr, nullptr};
  HANDLE err[2] = {nullptr, nullptr};
  HANDLE in[2] = {nullptr, nullptr};
  if (::CreatePipe(&out[0], &out[1], &inherit, 0) == 0 ||
      ::CreatePipe(&err[0], &err[1], &inherit, 0) == 0 ||
      ::CreatePipe(&in[0], &in[1], &inherit, 0) == 0) {
    throw std::runtime_error("pipe");
  }
  ::SetHandleInformation(out[0], HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err[0], HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(in[1], HANDLE_FLAG_INHERIT, 0);
  HANDLE process = nullptr;
  // Once the child runs, the test must close its own copies of the child's ends: read_all sees the
  // end of a pipe only when no write handle to it is left.
  try {
    process = Spawn(args, options, out[1], err[1], in[0]);
  } catch (...) {
    for (HANDLE h : {out[0], out[1], err[0], err[1], in[0], in[1]}) ::CloseHandle(h);
    throw;
  }
  ::CloseHandle(out[1]);
  ::CloseHandle(err[1]);
  ::CloseHandle(in[0]);
  // The input is written, and standard error read, beside the reading of
  // standard output, so that no side waits for another with a full pipe.
  std::thread writer([handle = in[1], input = options.input] {
    // Sends the input in pieces of at most 64 KiB, counting what was really written. A failed
    // write means the child no longer reads, which is no error here. Closing the handle afterwards
    // gives the child its end of input.
    std::size_t done = 0;
    while (done < input.size()) {
      DWORD put = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 1 << 16));
      if (::WriteFile(handle, input.data() + done, chunk, &put, nullptr) == 0) break;
      done += put;
    }
    ::CloseHandle(handle);
  });
  // Reads until the child's end is closed, when ReadFile fails. The callback gets everything read
  // so far, not just the new piece, so it can search for text that arrived in two parts.
  const auto read_all = [](HANDLE handle, const std::function<void(const std::string&)>& grown) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
      bytes.append(buffer, got);
      if (grown) grown(bytes);
    }
    ::CloseHandle(handle);
    return bytes;
  };
  std::string errors;
  // The on_errors callback runs on this thread while the child is still going. The string it fills
  // may be used only after the join.
  std::thread error_reader([&errors, &read_all, &options, handle = err[0]] {
    errors = read_all(handle, options.on_errors);
  });
  std::string console = read_all(out[0], {});
  error_reader.join();
  writer.join();
  RunResult result = WaitBinary(StartedRun{reinterpret_cast<std::intptr_t>(process)});
  result.console = std::move(console);
  result.errors = std::move(errors);
  return result;
}

void RemoveFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(wide.c_str());
}

// No patch program comes with Windows: the diff is applied as strictly by
// the tests' own applier, which patch's unit tests hold to the same rules.
std::string ApplyWithPatch(const std::string& /*directory*/, const std::string& former,
                           const std::string& diff) {
  // On a failed diff the message takes the place of the patched text, so the caller's comparison
  // fails and shows the reason.
  return ApplyUnifiedDiff(former, diff).value_or("patch failed: the diff does not apply");
}

// A missing file and an empty one both give an empty string; FileExists tells them apart. The
// sharing flags let the file be read while another process writes, renames or deletes it.
std::string ReadFile(const std::string& path) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  std::string buffer(1 << 20, '\0');
  DWORD got = 0;
  // The leading :: picks the Windows function; without it the name would find this function
  // itself.
  while (::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0 &&
         got > 0) {
    bytes.append(buffer.data(), got);
  }
  ::CloseHandle(file);
  return bytes;
}

// CREATE_ALWAYS empties an existing file, so empty bytes leave an empty file. It refuses a file
// with the hidden or system attribute, so such attributes must be set after the writing.
void WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) == 0) {
      ::CloseHandle(file);
      throw std::runtime_error("cannot write " + path);
    }
    done += written;
  }
  ::CloseHandle(file);
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void MakeDirectory(const std::string& path) {
  if (::CreateDirectoryW(Widen(path).c_str(), nullptr) == 0) {
    throw std::runtime_error("CreateDirectoryW " + path);
  }
}

void MakeReadOnly(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      ::SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY) == 0) {
    throw std::runtime_error("SetFileAttributesW " + path);
  }
}

// The first figure the call gives is what this user may still take, which a quota can make less
// than the disk's free space. A failure reads as 0.
unsigned long long FreeBytes(const std::string& path) {
  ULARGE_INTEGER free{};
  if (::GetDiskFreeSpaceExW(Widen(path).c_str(), &free, nullptr, nullptr) == 0) return 0;
  return free.QuadPart;
}

FileStamp StampOf(const std::string& path) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<unsigned long long>(high) << 32) | low;
  };
  // Size, file index and write time: the index shows a file replaced by another of the same size.
  // A FILETIME counts units of 100 ns, so the factor gives nanoseconds, which fit in 64 bits until
  // about the year 2185.
  return {join(info.nFileSizeHigh, info.nFileSizeLow), join(info.nFileIndexHigh, info.nFileIndexLow),
          join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) * 100};
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((Widen(directory) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    // Without this test RemoveTree would go into "." again and again.
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
  // The search has no promised order, while the tests compare whole lists. The order is by bytes,
  // capitals before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::TempDir()
    : TempDir([] {
        wchar_t base[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
        if (length == 0) throw std::runtime_error("GetTempPathW");
        // Without the separator it ends in.
        return Narrow(std::wstring(base, length - 1));
      }()) {}

TempDir::TempDir(const std::string& parent) {
  // The process id keeps test programs running side by side apart. Two objects made in one process
  // within one tick start from the same seed; the second then finds the first name taken and goes
  // on to the next.
  std::uint32_t seed = ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 1664525u + 1013904223u;
    const std::wstring path =
        Widen(parent) + L"\\zoruzi-test-" + std::to_wstring(seed % 1000000000u);
    // Creating the directory is also the test that the name is free, as the call fails on an
    // existing one; no other process can come in between.
    if (::CreateDirectoryW(path.c_str(), nullptr) != 0) {
      path_ = Narrow(path);
      return;
    }
  }
  throw std::runtime_error("CreateDirectoryW");
}

TempDir::~TempDir() { RemoveTree(Widen(path_)); }

}  // namespace zoruzi::testing
