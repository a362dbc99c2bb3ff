// The lock's time-out on Windows, where runs on one INI file take turns
// through a named mutex: the same notice after a second, the same 70 when
// --lock-timeout runs out, and the same wait for a holder that lets go in
// time, as the POSIX record lock gives (write_safety_test.cc). The holder
// is a real run of zoruzi.exe: it takes the INI file's lock, then reads its
// pattern from a pipe that the test keeps open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"

namespace zoruzi::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const std::string kIni = "[S]\r\nkey=1\r\n";
const std::string kPattern = "[AddLine]\r\n[S]\r\nadded=1\r\n";

std::wstring Widen(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// A run on `ini` in `directory` whose pattern comes from standard input,
// which stays open until Release: it holds the INI file's lock until then.
class Holder {
 public:
  Holder(const std::string& directory, const std::string& ini) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    ::CreatePipe(&read_end, &write_end_, &inherit, 0);
    ::SetHandleInformation(write_end_, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring command = L"\"" + Widen(ZORUZI_BINARY) + L"\" " + Widen(ini) + L" -";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    const std::wstring where = Widen(directory);
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(),
                         &startup, &process) != 0) {
      ::CloseHandle(process.hThread);
      process_ = process.hProcess;
    }
    ::CloseHandle(read_end);
    ::CloseHandle(nul);
    // A run that waits for ever (no time-out) fails the test instead of
    // hanging it: after 30 s the holder is ended, which frees the lock.
    watchdog_ = std::thread([this] {
      if (::WaitForSingleObject(released_, 30000) == WAIT_TIMEOUT && process_ != nullptr) {
        ::TerminateProcess(process_, 0xDEAD);
      }
    });
  }
  ~Holder() {
    Release();
    watchdog_.join();
    if (process_ != nullptr) ::CloseHandle(process_);
    ::CloseHandle(released_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const { return process_ != nullptr; }
  // Hands over the pattern and ends it, so that the run finishes and lets
  // go of the lock; returns the run's exit status.
  DWORD Release() {
    if (write_end_ != nullptr) {
      DWORD written = 0;
      ::WriteFile(write_end_, kPattern.data(), static_cast<DWORD>(kPattern.size()), &written,
                  nullptr);
      ::CloseHandle(write_end_);
      write_end_ = nullptr;
    }
    DWORD status = 0xFFFFFFFF;
    if (process_ != nullptr && ::WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(process_, &status);
    }
    ::SetEvent(released_);
    return status;
  }

 private:
  HANDLE write_end_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE released_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread watchdog_;
};

// Waits until the holder has the lock: a dry run (which locks, and writes
// nothing) that may not wait is refused.
bool HolderHasTheLock(const RunOptions& options) {
  for (const auto until = Clock::now() + seconds(20); Clock::now() < until;) {
    if (RunBinary({"-n", "--lock-timeout=0", "a.ini", "p.pat"}, options).exit_status == 70) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

TEST(WindowsLockTest, LockHeldPastTheTimeoutGivesUpWith70) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  RunOptions options;
  options.working_directory = dir.path();
  Holder holder(dir.path(), "a.ini");
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(HolderHasTheLock(options));
  for (const int timeout : {0, 1, 2}) {
    const std::string what = "--lock-timeout=" + std::to_string(timeout);
    const auto started = Clock::now();
    const RunResult run = RunBinary({what, "a.ini", "p.pat"}, options);
    const auto waited = Clock::now() - started;
    EXPECT_EQ(run.exit_status, 70) << what;
    EXPECT_EQ(run.console, ErrorReport(70)) << what;
    const std::string cause =
        timeout == 0 ? "locked by another program"
                     : "locked by another program; gave up after " + std::to_string(timeout) + " s";
    // Past a second of waiting the run says so first, as on POSIX.
    const std::string notice =
        timeout > 1 ? "zoruzi: a.ini: waiting for another program that has the file locked\n" : "";
    EXPECT_EQ(run.errors, notice + "zoruzi: a.ini: " + cause + " (error 70)\n") << what;
    EXPECT_GE(waited, seconds(timeout)) << what;
    // A process start under wine takes a few hundred milliseconds.
    EXPECT_LT(waited, seconds(timeout) + milliseconds(1500)) << what;
    EXPECT_EQ(ReadFile(dir / "a.ini"), kIni) << what << ": untouched";
  }
  EXPECT_EQ(holder.Release(), 0u);
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\r\nadded=1\r\nkey=1\r\n") << "the holder's run";
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

TEST(WindowsLockTest, RunWaitsForTheHolderAndSaysSo) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", "[AddLine]\r\n[S]\r\nsecond=2\r\n");
  RunOptions options;
  options.working_directory = dir.path();
  Holder holder(dir.path(), "a.ini");
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(HolderHasTheLock(options));
  DWORD holder_status = 0xFFFFFFFF;
  std::thread release([&holder, &holder_status] {
    std::this_thread::sleep_for(milliseconds(1800));
    holder_status = holder.Release();
  });
  const auto started = Clock::now();
  const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
  const auto waited = Clock::now() - started;
  release.join();
  EXPECT_EQ(holder_status, 0u);
  EXPECT_EQ(run.exit_status, 0) << run.console;
  EXPECT_EQ(run.errors, "zoruzi: a.ini: waiting for another program that has the file locked\n");
  EXPECT_GE(waited, milliseconds(1500)) << "the run waited for the holder";
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\r\nsecond=2\r\nadded=1\r\nkey=1\r\n")
      << "one run after the other";
}

}  // namespace
}  // namespace zoruzi::testing
