// The lock's time-out on Windows, where runs on one INI file take turns
// through a named mutex: the same notice after a second, the same 70 when
// --lock-timeout runs out, and the same wait for a holder that lets go in
// time, as the POSIX record lock gives (write_safety_test.cc). The holder
// takes the INI file's mutex as a run does (the same name, from the file's
// final name) and, before it lets go, writes the file as a run would: a run
// reads its pattern before it locks the INI file, so no run can be held with
// the lock by a pattern that is slow to come.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

// The mutex's name for a file, as the host makes it: a hash (FNV-1a, 64
// bits) of the file's final name raised to capitals.
std::wstring LockNameOf(const std::wstring& file) {
  HANDLE handle = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring name(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(),
                                                   static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(handle);
  name.resize(length);
  std::wstring upper(name.size(), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                  static_cast<int>(name.size()), upper.data(), static_cast<int>(upper.size()),
                  nullptr, nullptr, 0);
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

// Holds the mutex of `ini` in `directory`, as a run holds it, until
// Release, which first writes the file as that run would (kPattern applied
// to kIni). A mutex belongs to the thread that took it, so one thread takes
// it and lets it go.
class Holder {
 public:
  Holder(const std::string& directory, const std::string& ini)
      : file_(Widen(directory + "/" + ini)) {
    const std::wstring name = LockNameOf(file_);
    HANDLE taken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, name, taken] {
      HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
      if (mutex != nullptr && ::WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) {
        held_ = true;
      }
      ::SetEvent(taken);
      // A run that waits for ever (no time-out) fails the test instead of
      // hanging it: after 30 s the mutex is let go.
      ::WaitForSingleObject(released_, 30000);
      if (held_) {
        HANDLE out = ::CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string text = "[S]\r\nadded=1\r\nkey=1\r\n";
        DWORD written = 0;
        wrote_ = out != INVALID_HANDLE_VALUE &&
                 ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written,
                             nullptr) != 0 &&
                 written == text.size();
        if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
        ::ReleaseMutex(mutex);
      }
      if (mutex != nullptr) ::CloseHandle(mutex);
    });
    ::WaitForSingleObject(taken, INFINITE);
    ::CloseHandle(taken);
  }
  ~Holder() {
    Release();
    ::CloseHandle(released_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const { return held_; }
  // Writes the file as the holding run would and lets go of the lock;
  // returns 0 when that write succeeded, as the run's exit status would be.
  DWORD Release() {
    if (!thread_.joinable()) return wrote_ ? 0 : 1;
    ::SetEvent(released_);
    thread_.join();
    return wrote_ ? 0 : 1;
  }

 private:
  std::wstring file_;
  HANDLE released_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool held_ = false;
  bool wrote_ = false;
  std::thread thread_;
};

// A directory of its own holding a.ini (kIni) and p.pat (kPattern), and the
// options of a run in it.
struct RunDirectory {
  RunDirectory() {
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", kPattern);
    options.working_directory = dir.path();
  }
  TempDir dir;
  RunOptions options;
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
  RunDirectory here;
  const TempDir& dir = here.dir;
  const RunOptions& options = here.options;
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
  bool released = false;
  const auto started = Clock::now();
  // The holder lets go once the run has said that it waits, and not before
  // 1.8 s: the run must have waited the whole time, however slowly it started.
  options.on_errors = [&](const std::string& errors) {
    if (released || errors.find("waiting for another program") == std::string::npos) return;
    std::this_thread::sleep_until(started + milliseconds(1800));
    holder_status = holder.Release();
    released = true;
  };
  const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
  const auto waited = Clock::now() - started;
  EXPECT_TRUE(released) << "the run said it waited while the holder held the lock";
  EXPECT_EQ(holder_status, 0u);
  EXPECT_EQ(run.exit_status, 0) << run.console;
  EXPECT_EQ(run.errors, "zoruzi: a.ini: waiting for another program that has the file locked\n");
  EXPECT_GE(waited, milliseconds(1500)) << "the run waited for the holder";
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\r\nsecond=2\r\nadded=1\r\nkey=1\r\n")
      << "one run after the other";
}

// Another program holds a byte-range lock on the whole file (on Windows it
// fails every read of those bytes): the run waits for it as a POSIX run
// waits for a write record lock, says so after a second, and gives up with
// 70 when --lock-timeout runs out, the file untouched.
TEST(WindowsLockTest, RunWaitsForAnotherProgramsByteRangeLock) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    milliseconds held;
    int status;
    std::string errors;
    std::string left;
  } cases[] = {
      {"let go in time", {"a.ini", "p.pat"}, milliseconds(1800), 0,
       "zoruzi: a.ini: waiting for another program that has the file locked\n",
       "[S]\r\nadded=1\r\nkey=1\r\n"},
      {"held past the time-out", {"--lock-timeout=1", "a.ini", "p.pat"}, milliseconds(2500), 70,
       "zoruzi: a.ini: locked by another program; gave up after 1 s (error 70)\n", kIni},
  };
  for (const auto& c : cases) {
    RunDirectory here;
    const TempDir& dir = here.dir;
    const RunOptions& options = here.options;
    HANDLE locker = ::CreateFileW(Widen(dir / "a.ini").c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE) << c.name;
    OVERLAPPED whole{};
    ASSERT_NE(::LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           MAXDWORD, MAXDWORD, &whole),
              0)
        << c.name;
    // Closing the handle lets go of its lock, and of the file, which no
    // run could replace while it is open.
    std::thread release([&] {
      std::this_thread::sleep_for(c.held);
      ::CloseHandle(locker);
    });
    const auto started = Clock::now();
    const RunResult run = RunBinary(c.args, options);
    const auto waited = Clock::now() - started;
    release.join();
    EXPECT_EQ(run.exit_status, c.status) << c.name << run.errors;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(run.console, c.status == 0 ? FinalReport("A.INI", "P.PAT", 2) : ErrorReport(70))
        << c.name;
    EXPECT_GE(waited, milliseconds(1000)) << c.name << ": the run waited";
    EXPECT_EQ(ReadFile(dir / "a.ini"), c.left) << c.name;
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"})) << c.name;
  }
}

// Another program ignores the lock: it holds the file open, which keeps the
// run's switch from going through (Windows replaces no file that is open),
// and appends a line while the run tries again. The run must see the line
// at its next try and give up, the line kept, as a POSIX run does.
TEST(WindowsLockTest, WriterThatIgnoresTheLockKeepsItsBytes) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string console;  // a verb prints no report
    bool older_backup;    // a.ini.bak, there before the run, must stay as it was
  } cases[] = {
      {"a pattern run", {"a.ini", "p.pat"}, ErrorReport(75), false},
      {"--set", {"--set", "a.ini", "S", "key", "2"}, "", false},
      {"-b over an older backup", {"-b", "a.ini", "p.pat"}, ErrorReport(75), true},
  };
  for (const auto& c : cases) {
    RunDirectory here;
    const TempDir& dir = here.dir;
    const std::string older = "[S]\r\nkey=0\r\n";
    if (c.older_backup) WriteFile(dir / "a.ini.bak", older);
    HANDLE writer = ::CreateFileW(Widen(dir / "a.ini").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << c.name;
    RunResult run;
    std::thread running([&] { run = RunBinary(c.args, here.options); });
    // The temporary file appears once the run has read the file and looked
    // at it again; its switch is then refused until the writer lets go.
    bool seen = false;
    for (const auto until = Clock::now() + seconds(20); !seen && Clock::now() < until;) {
      for (const std::string& name : ListDirectory(dir.path())) {
        if (name.rfind(".a.ini.zoruzi-", 0) == 0) seen = true;
      }
      if (!seen) std::this_thread::sleep_for(milliseconds(2));
    }
    const std::string appended = "late=1\r\n";
    LARGE_INTEGER end{};
    ::SetFilePointerEx(writer, end, nullptr, FILE_END);
    DWORD written = 0;
    ::WriteFile(writer, appended.data(), static_cast<DWORD>(appended.size()), &written, nullptr);
    // Held a while after the write: whichever try of the switch comes while
    // the writer still holds the file is refused, and the next try's look
    // comes after the write.
    std::this_thread::sleep_for(milliseconds(200));
    ::CloseHandle(writer);
    running.join();
    EXPECT_TRUE(seen) << c.name << ": the run made its temporary file";
    EXPECT_EQ(written, appended.size()) << c.name;
    EXPECT_EQ(run.exit_status, 75) << c.name << run.errors;
    EXPECT_EQ(run.console, c.console) << c.name;
    EXPECT_EQ(run.errors,
              "zoruzi: a.ini: written by another program during the run; nothing written "
              "(error 75)\n")
        << c.name;
    EXPECT_EQ(ReadFile(dir / "a.ini"), kIni + appended) << c.name << ": the line is kept";
    if (c.older_backup) {
      EXPECT_EQ(ReadFile(dir / "a.ini.bak"), older) << c.name << ": the older backup";
      EXPECT_EQ(ListDirectory(dir.path()),
                (std::vector<std::string>{"a.ini", "a.ini.bak", "p.pat"}))
          << c.name;
    } else {
      EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"})) << c.name;
    }
  }
}

}  // namespace
}  // namespace zoruzi::testing
