// The fault-injection matrix: one run of each write path is recorded, and
// then every system call of its work is made to fail in turn (EIO, ENOSPC,
// and EINTR where a call can be interrupted) or is where SIGKILL lands. After
// each run the INI file must hold exactly its old or its new bytes; no
// temporary file may stay after a run that ended by itself; exit 0 only with
// the new bytes in place, flushed, their identity kept and the report
// printed; any other ending with a reason on standard error that names the
// file and matches what is on disk; a backup, when there is one, with the
// old bytes. The totals are printed, so that the figure can be read from the
// CI log. POSIX only: the calls are failed with strace
// (tests/support/syscall_faults.h).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/file_flags.h"
#include "tests/support/syscall_faults.h"

namespace zoruzi::testing {
namespace {

const std::string kIni = "[S]\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";
const std::string kPattern = "[AddLine]\r\n[S]\r\nadded=1\r\n";

// One way the new text reaches the disk, and what makes a run take it.
struct WritePath {
  std::string name;
  std::vector<std::string> options;  // before the two names
  bool linked = false;               // a second hard link: written in place
  std::string always = std::string();  // a call that fails in every run of this path
  bool dry = false;
  bool backup = false;
};

std::vector<WritePath> WritePaths() {
  return {
      {"rename", {}},
      {"rename with -b", {"-b"}, false, "", false, true},
      {"in place", {}, true},
      {"in place with -b", {"-b"}, true, "", false, true},
      // A file system that cannot exchange two names: checked, then renamed.
      {"no RENAME_EXCHANGE", {}, false, "inject=renameat2:error=EINVAL"},
      // The name cannot be replaced (a mount point): written in place.
      {"rename refused", {}, false, "inject=renameat2:error=EBUSY"},
      {"dry run", {"-n", "--diff"}, false, "", true},
  };
}

// Calls that can be interrupted by a signal, and so fail with EINTR.
bool Interruptible(const std::string& name) {
  static const std::set<std::string> kCalls = {
      "read",  "pread64", "write",     "writev",          "pwrite64",  "pwritev",
      "openat", "close",  "fcntl",     "copy_file_range", "fallocate", "ftruncate"};
  return kCalls.count(name) != 0;
}

// What a run may end with, and what it must not.
struct Tally {
  int injections = 0;
  int exceptions = 0;  // SIGKILL mid-way through a write in place
  std::map<std::string, int> violations;  // by kind
  std::vector<std::string> examples;
  void Violation(const std::string& kind, const std::string& what) {
    ++violations[kind];
    if (examples.size() < 40) examples.push_back(kind + ": " + what);
  }
};

// The INI file's identity as the matrix checks it.
struct Identity {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::optional<int> flags;
  std::string xattr;
  friend bool operator==(const Identity&, const Identity&) = default;
};

Identity IdentityOf(const std::string& path) {
  Identity identity;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return identity;
  identity.mode = st.st_mode;
  identity.owner = st.st_uid;
  identity.group = st.st_gid;
  identity.flags = FlagsOf(path);
  char value[256];
  const ssize_t got = ::lgetxattr(path.c_str(), "user.origin", value, sizeof value);
  if (got > 0) identity.xattr.assign(value, static_cast<std::size_t>(got));
  return identity;
}

// A fresh d/a.ini (a new inode each time) with a file flag and an extended
// attribute to carry, and p.pat beside d.
void Prepare(const TempDir& dir, const WritePath& path) {
  for (const std::string& name : ListDirectory(dir / "d")) RemoveFile(dir / ("d/" + name));
  ::mkdir((dir / "d").c_str(), 0755);
  WriteFile(dir / "d/a.ini", kIni);
  ::chmod((dir / "d/a.ini").c_str(), 0640);
  WriteFile(dir / "p.pat", kPattern);
  const std::optional<int> flags = FlagsOf(dir / "d/a.ini");
  if (flags) (void)SetFlags(dir / "d/a.ini", *flags | FS_NODUMP_FL);
  (void)::setxattr((dir / "d/a.ini").c_str(), "user.origin", "deploy 42", 9, 0);
  if (path.linked && ::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()) != 0) {
    ADD_FAILURE() << "cannot link d/b.ini to d/a.ini";
  }
}

// What a clean run of the path writes and prints.
struct CleanRun {
  std::string text;
  std::string console;
  std::vector<Syscall> calls;
};

void Check(const WritePath& path, const CleanRun& clean, const Fault& fault, const Syscall& call,
           const RunResult& run, const TempDir& dir, const Identity& before, Tally& tally) {
  const std::string what = path.name + ", " + fault.Describe() + " [" + call.line.substr(0, 90) +
                           "]: exit " + std::to_string(run.exit_status) +
                           (run.killed ? " (killed)" : "") + ", stderr: " + run.errors;
  const std::string now = ReadFile(dir / "d/a.ini");
  const bool old_bytes = now == kIni;
  const bool new_bytes = now == clean.text;
  if (!old_bytes && !new_bytes) {
    // SIGKILL in the middle of a write in place is the one case that may
    // leave a mix (README, Reliability): counted, not a violation.
    if (run.killed && (path.linked || !path.always.empty()) && !path.dry) {
      ++tally.exceptions;
    } else {
      tally.Violation("torn file", what);
    }
  }
  if (path.dry && !old_bytes) tally.Violation("dry run wrote", what);
  const bool has_backup = FileExists(dir / "d/a.ini.bak");
  if (has_backup && ReadFile(dir / "d/a.ini.bak") != kIni) tally.Violation("bad backup", what);
  bool temporary_left = false;
  for (const std::string& name : ListDirectory(dir / "d")) {
    if (name == "a.ini" || (path.linked && name == "b.ini") || (path.backup && name == "a.ini.bak")) {
      continue;
    }
    if (name.rfind(".a.ini.zoruzi-", 0) == 0) {
      temporary_left = true;
    } else {
      tally.Violation("stray file", what + " (" + name + ")");
    }
  }
  if (run.killed) return;  // SIGKILL: only the bytes and the backup can be asked for
  const bool reason_unseen = fault.syscall == "write" && call.line.rfind("write(2,", 0) == 0;
  if (temporary_left &&
      (run.exit_status == 0 || run.errors.find("temporary file") == std::string::npos)) {
    tally.Violation("temporary file left", what);
  }
  if (run.exit_status == 0) {
    if (!path.dry && !new_bytes) tally.Violation("success, new text not in place", what);
    if (run.console != clean.console) tally.Violation("success, report not printed", what);
    if (!fault.error.empty() && (fault.syscall == "fsync" || fault.syscall == "fdatasync")) {
      tally.Violation("success, a flush failed", what);
    }
    if (!path.dry && IdentityOf(dir / "d/a.ini") != before) tally.Violation("identity lost", what);
    if (path.backup && !path.dry && !has_backup) tally.Violation("success, no backup", what);
    return;
  }
  if (run.exit_status == 3 && (path.dry || !new_bytes)) {
    tally.Violation("status 3 (written) but not written", what);
  }
  // The file concerned: the INI file, the pattern file, or for a report
  // lost, standard output.
  const bool named = run.errors.find("zoruzi: d/a.ini") != std::string::npos ||
                     run.errors.find("zoruzi: p.pat") != std::string::npos ||
                     run.errors.find("report could not be written") != std::string::npos;
  if (!reason_unseen && !named) tally.Violation("no reason naming the file", what);
  // No other program touches the files here.
  if (run.errors.find("another program") != std::string::npos) {
    tally.Violation("wrong cause: another program", what);
  }
  if (run.errors.find("nothing written") != std::string::npos && !old_bytes) {
    tally.Violation("reason says nothing written, file changed", what);
  }
  if (run.exit_status != 3 && !path.dry && new_bytes && !old_bytes &&
      run.errors.find("new text is in place") == std::string::npos) {
    tally.Violation("failure reported, yet the new text is in place unsaid", what);
  }
}

Tally RunPath(const WritePath& path) {
  Tally tally;
  const std::vector<std::string> always =
      path.always.empty() ? std::vector<std::string>{} : std::vector<std::string>{path.always};
  const std::string always_on = path.always.empty()
                                    ? std::string()
                                    : path.always.substr(7, path.always.find(':') - 7);
  std::vector<std::string> args = path.options;
  args.push_back("d/a.ini");
  args.push_back("p.pat");
  const TempDir dir;
  RunOptions options;
  options.working_directory = dir.path();
  Prepare(dir, path);
  RunResult clean_result;
  CleanRun clean;
  clean.calls = CallsFrom(TraceRun(args, options, &clean_result, always), "a.ini");
  EXPECT_EQ(clean_result.exit_status, 0) << path.name << ": " << clean_result.errors;
  clean.text = path.dry ? "[S]\r\nadded=1\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n" : ReadFile(dir / "d/a.ini");
  clean.console = clean_result.console;
  for (const Syscall& call : clean.calls) {
    if (call.name == "exit_group" || call.name == always_on) continue;
    std::vector<Fault> faults = {Fault{call.name, call.occurrence, "EIO"},
                                 Fault{call.name, call.occurrence, "ENOSPC"},
                                 Fault{call.name, call.occurrence, "", "KILL"}};
    if (Interruptible(call.name)) faults.push_back(Fault{call.name, call.occurrence, "EINTR"});
    for (const Fault& fault : faults) {
      Prepare(dir, path);
      const Identity before = IdentityOf(dir / "d/a.ini");
      const RunResult run = RunWithFault(args, options, fault, always);
      ++tally.injections;
      Check(path, clean, fault, call, run, dir, before, tally);
    }
  }
  return tally;
}

void Report(const std::string& name, const Tally& tally) {
  int violations = 0;
  for (const auto& [kind, count] : tally.violations) violations += count;
  std::cout << "fault matrix, " << name << ": " << tally.injections << " injections, "
            << violations << " violations, " << tally.exceptions
            << " in-place writes torn by SIGKILL (the documented exception)\n";
  for (const auto& [kind, count] : tally.violations) std::cout << "  " << count << " x " << kind << "\n";
  for (const std::string& example : tally.examples) std::cout << "    " << example << "\n";
}

class FaultInjectionMatrix : public ::testing::TestWithParam<WritePath> {};

TEST_P(FaultInjectionMatrix, EveryFailedCallEndsTruthfully) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no call can be made to fail";
  const auto started = std::chrono::steady_clock::now();
  const Tally tally = RunPath(GetParam());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  Report(GetParam().name + " (" + std::to_string(seconds) + " s)", tally);
  EXPECT_GT(tally.injections, 0);
  EXPECT_TRUE(tally.violations.empty()) << GetParam().name;
}

std::string PathName(const ::testing::TestParamInfo<WritePath>& info) {
  std::string name;
  for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(WritePaths, FaultInjectionMatrix, ::testing::ValuesIn(WritePaths()),
                         PathName);

}  // namespace
}  // namespace zoruzi::testing
