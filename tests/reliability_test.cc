// Whatever happens to a run, the INI file holds either its former bytes or
// the complete new text, and the console and exit status say which. These
// tests inject the faults for real: permissions, a file-size limit, signals,
// parallel runs, and bad input. The same tests run on Windows; a case that
// needs what only POSIX has (FIFOs, permission bits, a file-size limit,
// SIGTERM) is skipped there, saying why, and a few cases exist on Windows
// only (a file held open without sharing, backslash names).
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#ifndef _WIN32
#include "tests/support/record_lock.h"
#include "tests/support/syscall_faults.h"
#endif

namespace zoruzi::testing {
namespace {

std::string NotFound(const std::string& name) {
  return ErrorReport(53) + "File not found: " + name + "\r\n";
}

#ifdef _WIN32
// Windows files have neither mode bits nor owner ids: the usual directory
// needs none, and the cases that test them are POSIX-only.
void ChownTo(const std::string&, const User&) {}
void SetMode(const std::string&, int) {}
void MakeFifo(const std::string&) { throw std::logic_error("no FIFOs on Windows"); }
#else
void ChownTo(const std::string& path, const User& user) {
  if (user.uid >= 0) {
    ASSERT_EQ(::chown(path.c_str(), user.uid, user.gid), 0) << path;
  }
}
void SetMode(const std::string& path, int mode) { ::chmod(path.c_str(), mode); }
void MakeFifo(const std::string& path) { ::mkfifo(path.c_str(), 0644); }
#endif

const std::string kIni = "[S]\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";
const std::string kPattern = "[AddLine]\r\n[S]\r\nadded=1\r\n";
const std::string kPatched = "[S]\r\nadded=1\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";

// One case of the fault matrix: a directory prepared by `setup`, a run, and
// what the user must see afterwards.
struct FaultCase {
  std::string name;
  std::function<void(const TempDir&, const User&)> setup;
  std::vector<std::string> args;
  bool unprivileged = false;
  long file_size_limit = -1;
  int status = 0;
  std::string console;
  std::string errors;              // the one line on standard error; none on success
  std::string ini_file = "a.ini";  // the INI file whose bytes are checked
  bool changes = false;            // the INI file must then hold kPatched
  std::string posix_only = "";     // why the case cannot be made on Windows
  bool windows_only = false;
  // Called around the run only, after the directory's state is taken.
  std::function<void(const TempDir&)> hold = nullptr;
  std::function<void()> release = nullptr;
};

FaultCase PosixOnly(std::string why, FaultCase c) {
  c.posix_only = std::move(why);
  return c;
}

// The reason of a fault whose cause the two hosts word differently.
std::string OnHost(std::string posix, std::string windows) {
  return kWindowsHost ? std::move(windows) : std::move(posix);
}

FaultCase WindowsOnly(FaultCase c) {
  c.windows_only = true;
  return c;
}

// The usual directory: a.ini holding kIni and p.pat holding kPattern, both
// owned by `user` and readable by all.
void Standard(const TempDir& dir, const User& user) {
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  SetMode(dir / "a.ini", 0644);
  SetMode(dir / "p.pat", 0644);
  ChownTo(dir / "a.ini", user);
  ChownTo(dir / "p.pat", user);
}

std::vector<FaultCase> FaultMatrix() {
  const auto with = [](std::function<void(const TempDir&, const User&)> more) {
    return [more](const TempDir& dir, const User& user) {
      Standard(dir, user);
      more(dir, user);
    };
  };
  std::vector<FaultCase> cases = {
      {"INI file missing",
       Standard,
       {"missing.ini", "p.pat"},
       false,
       -1,
       53,
       NotFound("missing.ini"),
       "zoruzi: missing.ini: no such file (error 53)\n"},
      {"pattern file missing",
       Standard,
       {"a.ini", "missing.pat"},
       false,
       -1,
       53,
       NotFound("missing.pat"),
       "zoruzi: missing.pat: no such file (error 53)\n"},
      {"a bad INI file is reported before a missing pattern file",
       with([](const TempDir& dir, const User&) {
         WriteFile(dir / "a.ini", std::string(32768, 'x'));
       }),
       {"a.ini", "missing.pat"},
       false,
       -1,
       14,
       ErrorReport(14),
       "zoruzi: a.ini: line 1: longer than 32,767 bytes (error 14)\n"},
      {"INI directory missing",
       Standard,
       {"nodir/a.ini", "p.pat"},
       false,
       -1,
       76,
       ErrorReport(76),
       "zoruzi: nodir/a.ini: no such directory (error 76)\n"},
      // A directory of one letter, and the root: the edges of finding the
      // directory of a name.
      {"INI file in a missing one-letter directory",
       Standard,
       {"q/missing.ini", "p.pat"},
       false,
       -1,
       76,
       ErrorReport(76),
       "zoruzi: q/missing.ini: no such directory (error 76)\n"},
      {"INI file missing in the root directory",
       Standard,
       {"/missing.ini", "p.pat"},
       false,
       -1,
       53,
       NotFound("/missing.ini"),
       "zoruzi: /missing.ini: no such file (error 53)\n"},
      {"pattern directory missing",
       Standard,
       {"a.ini", "nodir/p.pat"},
       false,
       -1,
       76,
       ErrorReport(76),
       "zoruzi: nodir/p.pat: no such directory (error 76)\n"},
      {"empty pattern name",
       Standard,
       {"a.ini", ""},
       false,
       -1,
       52,
       ErrorReport(52),
       "zoruzi: the pattern file's name is empty (error 52)\n"},
      {"a directory as the INI file",
       with([](const TempDir& dir, const User&) { MakeDirectory(dir / "d"); }),
       {"d", "p.pat"},
       false,
       -1,
       75,
       ErrorReport(75),
       OnHost("zoruzi: d: not a regular file (error 75)\n",
              "zoruzi: d: is a directory (error 75)\n"),
       "a.ini"},
      {"a directory as the pattern file",
       with([](const TempDir& dir, const User&) { MakeDirectory(dir / "d"); }),
       {"a.ini", "d"},
       false,
       -1,
       75,
       ErrorReport(75),
       "zoruzi: d: is a directory (error 75)\n"},
      PosixOnly("Windows has no FIFOs",
                {"a FIFO as the INI file",
                 with([](const TempDir& dir, const User&) { MakeFifo(dir / "f"); }),
                 {"f", "p.pat"},
                 false,
                 -1,
                 75,
                 ErrorReport(75),
                 "zoruzi: f: not a regular file (error 75)\n"}),
      PosixOnly("permission bits; wine does not enforce Windows access lists",
                {"INI file without read permission",
                 with([](const TempDir& dir, const User&) { SetMode(dir / "a.ini", 0200); }),
                 {"a.ini", "p.pat"},
                 true,
                 -1,
                 75,
                 ErrorReport(75),
                 "zoruzi: a.ini: permission denied (error 75)\n"}),
      PosixOnly("permission bits; wine does not enforce Windows access lists",
                {"pattern file without read permission",
                 with([](const TempDir& dir, const User&) { SetMode(dir / "p.pat", 0200); }),
                 {"a.ini", "p.pat"},
                 true,
                 -1,
                 75,
                 ErrorReport(75),
                 "zoruzi: p.pat: permission denied (error 75)\n"}),
      // No write permission on POSIX, the read-only attribute on Windows.
      {"read-only INI file",
       with([](const TempDir& dir, const User&) { MakeReadOnly(dir / "a.ini"); }),
       {"a.ini", "p.pat"},
       true,
       -1,
       75,
       ErrorReport(75),
       OnHost("zoruzi: a.ini: permission denied (error 75)\n",
              "zoruzi: a.ini: the file is read-only (error 75)\n")},
      PosixOnly("Windows ignores the read-only attribute of a directory",
                {"read-only directory holding a writable INI file",
                 with([](const TempDir& dir, const User& user) {
                   MakeDirectory(dir / "ro");
                   WriteFile(dir / "ro/a.ini", kIni);
                   SetMode(dir / "ro/a.ini", 0644);
                   ChownTo(dir / "ro/a.ini", user);
                   ChownTo(dir / "ro", user);
                   SetMode(dir / "ro", 0555);
                 }),
                 {"ro/a.ini", "p.pat"},
                 true,
                 -1,
                 0,
                 "",
                 "",
                 "ro/a.ini",
                 true}),
      PosixOnly("Windows has no file-size limit (DiskFullTest fills a small volume)",
                {"disk full during the write",
                 Standard,
                 {"a.ini", "p.pat"},
                 false,
                 16,
                 61,
                 ErrorReport(61),
                 "zoruzi: a.ini: file too large (the file-size limit) (error 61)\n"}),
      {"line too long",
       with([](const TempDir& dir, const User&) {
         WriteFile(dir / "p.pat", "[AddLine]\r\n[S]\r\n" + std::string(32768, 'x') + "\r\n");
       }),
       {"a.ini", "p.pat"},
       false,
       -1,
       14,
       ErrorReport(14),
       "zoruzi: p.pat: line 3: longer than 32,767 bytes (error 14)\n"},
      {"INI file of 1201 lines",
       with([](const TempDir& dir, const User&) { WriteFile(dir / "a.ini", Lines(1201, "k")); }),
       {"a.ini", "p.pat"},
       false,
       -1,
       1,
       kIniLimitReport,
       "zoruzi: a.ini has 1,201 lines; at most 1200 (raise it with --max-ini-lines=N)\n"},
      {"pattern file of 101 lines",
       with([](const TempDir& dir, const User&) { WriteFile(dir / "p.pat", Lines(101, "k")); }),
       {"a.ini", "p.pat"},
       false,
       -1,
       1,
       kPatternLimitReport,
       "zoruzi: p.pat has 101 lines; at most 100 (raise it with --max-pattern-lines=N)\n"},
      {"lone percent in a pattern line",
       with([](const TempDir& dir, const User&) {
         WriteFile(dir / "p.pat", "[AddLine]\r\n[S]\r\nx=%TEMP\r\n");
       }),
       {"a.ini", "p.pat"},
       false,
       -1,
       5,
       ErrorReport(5),
       "zoruzi: p.pat: line 3: a lone % (no second % closes the name) (error 5)\n"},
      {"a file used as a directory",
       Standard,
       {"a.ini", "a.ini/p.pat"},
       false,
       -1,
       76,
       ErrorReport(76),
       OnHost("zoruzi: a.ini/p.pat: a part of the path is not a directory (error 76)\n",
              "zoruzi: a.ini/p.pat: no such directory (error 76)\n")},
      {"name of 4096 characters",
       Standard,
       {"a.ini", std::string(4096, 'n')},
       false,
       -1,
       64,
       ErrorReport(64),
       "zoruzi: " + std::string(4096, 'n') + ": name too long (error 64)\n"},
  };
  // Every character that makes a name bad, in the pattern file's name, placed past the first
  // two characters so that a colon cannot read as a drive prefix.
  for (const char bad : std::string("*?\"+,:;<=>[]|\x01\t\x7f")) {
    cases.push_back({"bad character " + std::to_string(static_cast<int>(bad)) + " in a name",
                     Standard,
                     {"a.ini", std::string("pa") + bad + "t"},
                     false,
                     -1,
                     64,
                     ErrorReport(64),
                     "zoruzi: pa" + std::string(1, bad) + "t: bad file name: it holds the " +
                         (bad < 32 || bad == 127 ? "control byte " + std::to_string(bad)
                                                 : "character " + std::string(1, bad)) +
                         " (error 64)\n"});
  }
  cases.push_back({"two dots in a part of a name",
                   Standard,
                   {"a.ini", "x..y/p.pat"},
                   false,
                   -1,
                   64,
                   ErrorReport(64),
                   "zoruzi: x..y/p.pat: bad file name: a part of it holds \"..\" (error 64)\n"});
  // Backslashes separate the parts of a name on Windows only; on POSIX they
  // are letters of it.
  cases.push_back(WindowsOnly(
      {"two dots in a part between backslashes", Standard, {"a.ini", "x\\a..b\\p.pat"}, false,
       -1, 64, ErrorReport(64),
       "zoruzi: x\\a..b\\p.pat: bad file name: a part of it holds \"..\" (error 64)\n"}));
  cases.push_back(WindowsOnly({"INI directory missing, backslashes",
                               Standard,
                               {"nodir\\a.ini", "p.pat"},
                               false,
                               -1,
                               76,
                               ErrorReport(76),
                               "zoruzi: nodir\\a.ini: no such directory (error 76)\n"}));
  cases.push_back(WindowsOnly({"a file used as a directory, backslashes",
                               Standard,
                               {"a.ini", "a.ini\\p.pat"},
                               false,
                               -1,
                               76,
                               ErrorReport(76),
                               "zoruzi: a.ini\\p.pat: no such directory (error 76)\n"}));
  cases.push_back(WindowsOnly({"a device as the INI file",
                               Standard,
                               {"NUL", "p.pat"},
                               false,
                               -1,
                               75,
                               ErrorReport(75),
                               "zoruzi: NUL: not a regular file (error 75)\n"}));
#ifdef _WIN32
  // Another program holds the INI file open and shares it with no one, as an
  // editor or a running installer may.
  auto held = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
  FaultCase held_open{
      "INI file held open without sharing", Standard, {"a.ini", "p.pat"}, false, -1, 70,
      ErrorReport(70), "zoruzi: a.ini: the file is in use by another program (error 70)\n"};
  held_open.windows_only = true;
  held_open.hold = [held](const TempDir& dir) {
    *held = ::CreateFileA((dir / "a.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(*held, INVALID_HANDLE_VALUE);
  };
  held_open.release = [held] { ::CloseHandle(*held); };
  cases.push_back(held_open);
#endif
  return cases;
}

std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : ListDirectory(dir.path())) {
    names.push_back(name);
    if (IsDirectory(dir / name)) {
      for (const std::string& inner : ListDirectory(dir / name))
        names.push_back(name + "/" + inner);
    }
  }
  return names;
}

TEST(FaultMatrixTest, EveryFaultLeavesTheIniFileWhole) {
  const User user = UnprivilegedUser();
  const bool can_drop = CanRunAs(user);
  int run = 0;
  for (const FaultCase& c : FaultMatrix()) {
    if (c.unprivileged && !can_drop) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no unprivileged user to run as\n";
      continue;
    }
    if (kWindowsHost && !c.posix_only.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << c.posix_only << "\n";
      continue;
    }
    if (!kWindowsHost && c.windows_only) continue;
    TempDir dir;
    c.setup(dir, c.unprivileged ? user : User{});
    const std::string before = ReadFile(dir / c.ini_file);
    const std::vector<std::string> listing = Listing(dir);
    RunOptions options;
    options.working_directory = dir.path();
    options.file_size_limit = c.file_size_limit;
    if (c.unprivileged) {
      options.uid = user.uid;
      options.gid = user.gid;
    }
    if (c.hold) c.hold(dir);
    const RunResult result = RunBinary(c.args, options);
    if (c.release) c.release();
    ++run;
    EXPECT_FALSE(result.killed) << c.name;
    EXPECT_EQ(result.exit_status, c.status) << c.name;
    EXPECT_EQ(result.errors, c.errors) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(result.console, c.console) << c.name;
    } else {
      EXPECT_NE(result.console.find("Records Processed"), std::string::npos) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / c.ini_file), c.changes ? kPatched : before) << c.name;
    EXPECT_EQ(Listing(dir), listing) << c.name << ": no file added or left behind";
  }
  std::cout << "fault matrix: " << run << " cases run\n";
}

// A full disk met for real: the new text does not fit on a small volume
// (.ci/run mounts one and names a directory on it in ZORUZI_SMALL_VOLUME).
// The fault matrix makes the write fail with a file-size limit as well, but
// only POSIX has one.
TEST(DiskFullTest, NewTextThatDoesNotFitLeavesTheOldBytes) {
  const char* volume = std::getenv("ZORUZI_SMALL_VOLUME");
  if (volume == nullptr || *volume == '\0') {
    GTEST_SKIP() << "ZORUZI_SMALL_VOLUME names no small volume to fill";
  }
  TempDir dir(volume);
  const unsigned long long free = FreeBytes(dir.path());
  ASSERT_GT(free, 8192u);
  ASSERT_LT(free, 16ull << 20) << "not a small volume";
  // Most of what is free, so that the file fits and a second copy does not.
  const std::string ini = "[S]\r\n" + Lines(static_cast<int>(free * 3 / 5 / 1002), std::string(1000, 'v'));
  WriteFile(dir / "a.ini", ini);
  WriteFile(dir / "p.pat", kPattern);
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_status, 61);
  EXPECT_EQ(run.console, ErrorReport(61));
  EXPECT_EQ(ReadFile(dir / "a.ini"), ini);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

// A few megabytes, so that a run lasts long enough to be caught mid-way.
std::string BigIni() { return "[S]\r\n" + Lines(1150, std::string(3500, 'v')); }

struct KillTally {
  int before = 0;  // killed before the new text was in place
  int after = 0;   // the new text was in place
  bool unsupported = false;  // the host could not send this kind of stop
};

const char* NameOf(Stop how) {
  switch (how) {
    case Stop::kKill:
      return kWindowsHost ? "TerminateProcess" : "SIGKILL";
    case Stop::kInterrupt:
      return kWindowsHost ? "Ctrl-Break" : "SIGINT";
    case Stop::kTerminate:
      return "SIGTERM";
  }
  return "?";
}

#ifndef _WIN32
const char* SignalOf(Stop how) {
  switch (how) {
    case Stop::kKill:
      return "KILL";
    case Stop::kInterrupt:
      return "INT";
    case Stop::kTerminate:
      return "TERM";
  }
  return "KILL";
}
#endif

// Starts a run on a.ini and stops it, `rounds` times. After each, a.ini must
// hold its former bytes or the whole new text. With `backup`, the runs keep
// a.ini.bak, which must then hold the former bytes whenever it exists.
//
// POSIX (with strace): the stop lands as the run makes a system call, at
// calls spread evenly over a recorded run. Every state the files pass
// through lies between two calls, and where each stop lands does not depend
// on how loaded the machine is. Else (Windows, which cannot stop a run at a
// call): after a random delay of up to one and a half whole runs.
KillTally KillRuns(Stop how, int rounds, bool leftover_allowed, bool backup = false) {
  const std::vector<std::string> args = backup ? std::vector<std::string>{"-b", "a.ini", "p.pat"}
                                               : std::vector<std::string>{"a.ini", "p.pat"};
  TempDir dir;
  const std::string old_text = BigIni();
  WriteFile(dir / "p.pat", "[AddLine]\r\n[S]\r\nadded=1\r\n");
  WriteFile(dir / "a.ini", old_text);
  RunOptions options;
  options.working_directory = dir.path();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunBinary(args, options).exit_status, 0);
  const auto full_run = std::chrono::steady_clock::now() - started;
  const std::string new_text = ReadFile(dir / "a.ini");
  EXPECT_NE(new_text, old_text);

  std::mt19937 random(20261222 + static_cast<int>(how));
  const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(full_run) * 3 / 2;
  std::uniform_int_distribution<long> delay(0, longest.count());
  KillTally tally;
#ifndef _WIN32
  std::vector<Syscall> calls;
  if (!StracePath().empty()) {
    WriteFile(dir / "a.ini", old_text);
    RemoveFile(dir / "a.ini.bak");
    calls = CallsFrom(TraceRun(args, options), "a.ini");
    EXPECT_FALSE(calls.empty()) << "no call recorded";
  }
#endif
  for (int round = 0; round < rounds; ++round) {
    WriteFile(dir / "a.ini", old_text);
    RemoveFile(dir / "a.ini.bak");
    RunResult result;
#ifndef _WIN32
    if (!calls.empty()) {
      const Syscall& at = calls[static_cast<std::size_t>(round) * calls.size() /
                                static_cast<std::size_t>(rounds)];
      result = RunWithFault(args, options, Fault{at.name, at.occurrence, "", SignalOf(how)});
    } else
#endif
    {
      const StartedRun started = StartBinary(args, options);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      if (!StopBinary(started, how)) {
        WaitBinary(started);
        tally.unsupported = true;
        return tally;
      }
      result = WaitBinary(started);
    }
    const std::string now = ReadFile(dir / "a.ini");
    if (now == old_text) {
      ++tally.before;
      EXPECT_TRUE(result.killed) << "round " << round << ": unchanged, yet not killed";
    } else {
      ++tally.after;
      EXPECT_EQ(now, new_text) << "round " << round << ": neither the old nor the new text";
    }
    if (backup && FileExists(dir / "a.ini.bak")) {
      EXPECT_EQ(ReadFile(dir / "a.ini.bak"), old_text) << "round " << round << ": the backup";
    }
    if (backup && now == new_text) {
      EXPECT_TRUE(FileExists(dir / "a.ini.bak")) << "round " << round << ": changed, no backup";
    }
    for (const std::string& name : ListDirectory(dir.path())) {
      if (name == "a.ini" || name == "p.pat") continue;
      if (backup && name.rfind("a.ini.bak", 0) == 0) continue;
      EXPECT_TRUE(leftover_allowed) << "round " << round << ": left behind " << name;
      // Hidden behind a leading dot, out of globs such as conf.d/*, on both
      // hosts.
      EXPECT_EQ(name.rfind(".a.ini.zoruzi-", 0), 0u) << "a leftover must say what it is: " << name;
    }
  }
  // Leftovers of killed runs do not disturb the next run.
  WriteFile(dir / "a.ini", old_text);
  const RunResult last = RunBinary(args, options);
  EXPECT_EQ(last.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "a.ini"), new_text);
  return tally;
}

// A process start under wine costs more, so Windows gets fewer rounds.
constexpr int kKillRounds = kWindowsHost ? 50 : 100;

TEST(KillTest, SigkillLeavesOldOrNewText) {
  const KillTally tally = KillRuns(Stop::kKill, kKillRounds, true);
  ASSERT_FALSE(tally.unsupported);
  std::cout << NameOf(Stop::kKill) << ": " << tally.before << " runs killed before the rename, "
            << tally.after << " after\n";
  EXPECT_GT(tally.before, 0) << "no kill landed during a run: the delays are off";
}

TEST(KillTest, SigkillWithABackupLeavesOldOrNewTextAndAnOldBackup) {
  const KillTally tally = KillRuns(Stop::kKill, kKillRounds, true, true);
  ASSERT_FALSE(tally.unsupported);
  std::cout << NameOf(Stop::kKill) << " with -b: " << tally.before
            << " runs killed before the rename, " << tally.after << " after\n";
  EXPECT_GT(tally.before, 0) << "no kill landed during a run: the delays are off";
}

TEST(KillTest, SigintAndSigtermLeaveNoTemporaryFile) {
  std::string skipped;
  for (const Stop how : {Stop::kInterrupt, Stop::kTerminate}) {
    if (kWindowsHost && how == Stop::kTerminate) {
      skipped += " SIGTERM: Windows has no such request to end.";
      continue;
    }
    const KillTally tally = KillRuns(how, kKillRounds, false);
    if (tally.unsupported) {
      // Under wine without a console, GenerateConsoleCtrlEvent fails.
      skipped += std::string(" ") + NameOf(how) + ": this host could not send it.";
      continue;
    }
    std::cout << NameOf(how) << ": " << tally.before << " runs stopped before the rename, "
              << tally.after << " after\n";
    EXPECT_GT(tally.before, 0) << NameOf(how);
  }
  if (!skipped.empty()) GTEST_SKIP() << "not run:" << skipped;
}

int Count(const std::string& text, const std::string& line) {
  int count = 0;
  for (std::size_t at = text.find("\r\n" + line + "\r\n"); at != std::string::npos;
       at = text.find("\r\n" + line + "\r\n", at + 1)) {
    ++count;
  }
  return count;
}

TEST(ConcurrencyTest, ParallelRunsOnOneFileLoseNoEdit) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[S]\r\n" + Lines(300, std::string(1000, 'v')));
  WriteFile(dir / "p.pat", "[AddLine]\r\n[S]\r\nadded=1\r\n");
  RunOptions options;
  options.working_directory = dir.path();
  std::vector<StartedRun> runs;
  for (int i = 0; i < 16; ++i) runs.push_back(StartBinary({"a.ini", "p.pat"}, options));
  for (const StartedRun& run : runs) EXPECT_EQ(WaitBinary(run).exit_status, 0);
  EXPECT_EQ(Count(ReadFile(dir / "a.ini"), "added=1"), 16);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

TEST(ConcurrencyTest, ParallelRunsOnSixteenFilesAllSucceed) {
  TempDir dir;
  WriteFile(dir / "p.pat", "[AddLine]\r\n[S]\r\nadded=1\r\n");
  RunOptions options;
  options.working_directory = dir.path();
  std::vector<StartedRun> runs;
  for (int i = 0; i < 16; ++i) {
    WriteFile(dir / (std::string("f").append(std::to_string(i)).append(".ini")), "[S]\r\n" + Lines(300, "v=1"));
  }
  for (int i = 0; i < 16; ++i) {
    runs.push_back(StartBinary({std::string("f").append(std::to_string(i)).append(".ini"), "p.pat"}, options));
  }
  for (const StartedRun& run : runs) EXPECT_EQ(WaitBinary(run).exit_status, 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Count(ReadFile(dir / (std::string("f").append(std::to_string(i)).append(".ini"))), "added=1"), 1) << i;
  }
}

class BadInputTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& ini, const std::string& pattern) {
    WriteFile(dir_ / "a.ini", ini);
    WriteFile(dir_ / "p.pat", pattern);
    RunOptions options;
    options.working_directory = dir_.path();
    return RunBinary({"a.ini", "p.pat"}, options);
  }
  std::string Written() const { return ReadFile(dir_ / "a.ini"); }
  TempDir dir_;
};

TEST_F(BadInputTest, BinaryGarbageIsReadAsLinesAndReadsBackTheSame) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string garbage(20000, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    if (round % 2 == 0) {
      // Without Ctrl-Z bytes the whole file is read.
      for (char& c : garbage) {
        if (c == '\x1a') c = 'z';
      }
    }
    const RunResult first = Run(garbage, "[AddLine]\r\n[S]\r\nx\r\n");
    ASSERT_EQ(first.exit_status, 0) << "round " << round << first.console;
    const std::string written = Written();
    const RunResult second = Run(written, "");
    EXPECT_EQ(second.exit_status, 0) << "round " << round;
    EXPECT_EQ(Written(), written) << "round " << round << ": a written file reads back the same";
  }
}

TEST_F(BadInputTest, InvalidUtf8IsJustBytes) {
  const RunResult run = Run("[S\xff]\r\n\xc3\x28=1\r\n\xed\xa0\x80=2\r\n",
                            "[DeleteLine]\r\n[S\xff]\r\n\xc3\x28=1\r\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Written(), "[S\xff]\r\n\xed\xa0\x80=2\r\n");
}

TEST_F(BadInputTest, NulAndCtrlZInTheMiddle) {
  using namespace std::string_literals;
  const RunResult run = Run("[S]\r\nk\0ey=1\r\n\x1a[T]\r\nt=1\r\n"s, "[AddLine]\r\n[T]\r\nx\r\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Written(), "[S]\r\nkey=1\r\n") << "what follows Ctrl-Z is not part of the file";
}

TEST_F(BadInputTest, LongestLinePassesOneMoreIsRefused) {
  const std::string longest = "[S]\r\n" + std::string(32767, 'x') + "\r\n";
  EXPECT_EQ(Run(longest, "").exit_status, 0);
  EXPECT_EQ(Written(), longest);
  const std::string over = "[S]\r\n" + std::string(32768, 'x') + "\r\n";
  const RunResult refused = Run(over, "");
  EXPECT_EQ(refused.exit_status, 14);
  EXPECT_EQ(refused.console, ErrorReport(14));
  EXPECT_EQ(Written(), over);
}

TEST_F(BadInputTest, HundredThousandEmptyLines) {
  const std::string empty_lines = Lines(100000, "");
  const RunResult run = Run(empty_lines, "");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.console, kIniLimitReport);
  EXPECT_EQ(Written(), empty_lines);
}

// A run that cannot have the memory for the INI file's lines ends with
// error 7 before anything is written.
// A program that ignores the lock cuts the INI file short while a run holds
// it, after the run has read it and before the run has written it back
// (another program's read lock holds the run there, waiting for its write
// lock). The run must end with a report, not a crash, and leave no
// temporary file behind.
struct CutShortCase {
  const char* name;
  std::string pattern;
  std::string ini;
};

TEST(CutShortTest, FileCutShortMidRunEndsWithAReport) {
#ifdef _WIN32
  GTEST_SKIP() << "the INI file is not mapped on Windows, and record locks are POSIX only";
#else
  const std::string mapped = "[S]\r\n" + Lines(300, "k=" + std::string(4000, 'v'));
  const std::vector<CutShortCase> cases = {
      // Every line was compared, and the text to write is made from the
      // pages that are gone. (A cut while lines are compared, with no pause
      // there, is among the random moments below.)
      {"cut after lines were compared",
       "[DeleteLine]\r\n[S]\r\nK=" + std::string(4000, 'V') + "#\r\n[AddLine]\r\n[S]\r\nx=1\r\n",
       mapped},
      // No key line is looked at: only the write-back meets the lost bytes.
      {"cut before the text is written", "[AddLine]\r\n[S]\r\nx=1\r\n", mapped},
      // A file of a few pages is read, not mapped: its lines are the run's
      // own copy, and only the file's size tells the write-back of the cut.
      {"a small file cut before the text is written", "[AddLine]\r\n[S]\r\nx=1\r\n",
       "[S]\r\n" + Lines(40, "k=" + std::string(50, 'v'))},
  };
  for (const CutShortCase& c : cases) {
    const std::string& ini = c.ini;
    TempDir dir;
    WriteFile(dir / "a.ini", ini);
    WriteFile(dir / "p.pat", c.pattern);
    HeldLock held = HoldReadLock(dir / "a.ini");
    ASSERT_GT(held.pid, 0) << c.name;
    RunOptions options;
    options.working_directory = dir.path();
    RunResult result;
    std::thread run([&] { result = RunBinary({"a.ini", "p.pat"}, options); });
    EXPECT_TRUE(WaitForLockWaiter(dir / "a.ini", "WRITE"))
        << c.name << ": the run never asked for its write lock";
    EXPECT_EQ(::truncate((dir / "a.ini").c_str(), 100), 0) << c.name;
    Release(held);
    run.join();
    EXPECT_EQ(result.signal, 0) << c.name << ": killed by a signal";
    EXPECT_EQ(result.exit_status, 75) << c.name << result.errors;
    EXPECT_EQ(result.console, ErrorReport(75)) << c.name;
    EXPECT_EQ(ReadFile(dir / "a.ini"), ini.substr(0, 100)) << c.name << ": left as it was cut";
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"})) << c.name;
  }
#endif
}

// The same at a random moment of the run: while it loads, compares, writes
// or renames. Whatever the moment, the run ends in success (the cut came
// after the rename, or after the last byte was copied) or in 75, never by a
// signal and never with its temporary file left behind.
TEST(CutShortTest, FileCutShortAtARandomMomentNeverCrashes) {
#ifdef _WIN32
  GTEST_SKIP() << "the INI file is not mapped on Windows";
#else
  TempDir dir;
  const std::string ini = BigIni();
  WriteFile(dir / "p.pat", "[DeleteLine]\r\n[S]\r\nK=" + std::string(3500, 'V') + "#\r\n");
  RunOptions options;
  options.working_directory = dir.path();
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> delay(0, 20000);
  std::uniform_int_distribution<long> length(0, static_cast<long>(ini.size()));
  for (int round = 0; round < 40; ++round) {
    WriteFile(dir / "a.ini", ini);
    const StartedRun run = StartBinary({"a.ini", "p.pat"}, options);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    EXPECT_EQ(::truncate((dir / "a.ini").c_str(), length(random)), 0) << "round " << round;
    const RunResult result = WaitBinary(run);
    EXPECT_EQ(result.signal, 0) << "round " << round << ": killed by a signal";
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 75)
        << "round " << round << ": exit status " << result.exit_status;
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}))
        << "round " << round;
  }
#endif
}

TEST(HugeInputTest, OutOfMemoryIsError7AndTheFileIsUntouched) {
  if (kWindowsHost) {
    GTEST_SKIP() << "no address-space limit: wine does not enforce a job's memory limit";
  }
#ifdef ZORUZI_SANITIZE
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit that would bite";
#else
  TempDir dir;
  const std::string ini = "[A]\r\n" + Lines(1000, std::string(32000, 'k'));
  WriteFile(dir / "a.ini", ini);
  WriteFile(dir / "p.pat", "[AddLine]\r\n[A]\r\nx\r\n");
  RunOptions options;
  options.working_directory = dir.path();
  options.address_space_limit = 16L << 20;  // well below the 32 MB the lines need
  const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
  EXPECT_EQ(run.signal, 0) << "not killed";
  EXPECT_EQ(run.exit_status, 7);
  EXPECT_EQ(run.console, ErrorReport(7));
  EXPECT_EQ(run.errors, "zoruzi: out of memory (error 7)\n");
  EXPECT_EQ(ReadFile(dir / "a.ini"), ini);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
#endif
}

// Runs the binary on a file of `head` and then 1 GiB of `unit` repeated: one
// line that never ends. It must be refused with 14 in bounded memory and the
// file left as it was.
void ExpectGigabyteLineRefused(const std::string& head, const std::string& unit) {
  TempDir dir;
  if (FreeBytes(dir.path()) < (2ull << 30)) {
    GTEST_SKIP() << "less than 2 GiB free for the 1 GiB input";
  }
  {
    std::ofstream out(dir / "a.ini", std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    for (int i = 0; i < 1024; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  WriteFile(dir / "p.pat", "");
  const FileStamp before = StampOf(dir / "a.ini");
  ASSERT_EQ(before.size, head.size() + (1ull << 30));
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
  EXPECT_EQ(run.exit_status, 14);
  EXPECT_EQ(run.console, ErrorReport(14));
  EXPECT_LT(run.max_rss_kb, 256 * 1024) << "peak memory far below the file's 1 GiB";
  EXPECT_EQ(StampOf(dir / "a.ini"), before) << "size, time of the last write and file id";
}

TEST(HugeInputTest, GigabyteLineIsRefusedInBoundedMemory) { ExpectGigabyteLineRefused("", "x"); }

// Decoded chunk by chunk, a UTF-16 file is never held whole either.
TEST(HugeInputTest, GigabyteUtf16LineIsRefusedInBoundedMemory) {
  using namespace std::string_literals;
  ExpectGigabyteLineRefused("\xFF\xFE", "x\0"s);
}

}  // namespace
}  // namespace zoruzi::testing
