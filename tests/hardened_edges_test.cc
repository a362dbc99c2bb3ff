// The edges of the hardened write, each met by a real run of the binary: the
// backup made as safely as the file is written, the pattern file that can
// neither hold the INI file's lock nor lead the run into another user's
// files, one bound on the whole wait for the lock, a hard link planted in
// advance, a writer that ignores the lock, a run that writes nothing opening
// nothing for writing, and the kernel's own files. Cases that need root, a
// second user, strace or a mount say why they are skipped.
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/encoded_files.h"
#include "tests/expected_console.h"
#include "tests/support/file_flags.h"
#include "tests/support/record_lock.h"
#include "tests/support/syscall_faults.h"

namespace zoruzi::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string kIni = "[S]\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";
const std::string kPattern = "[AddLine]\r\n[S]\r\nadded=1\r\n";
const std::string kPatched = "[S]\r\nadded=1\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";
// A second user besides the unprivileged one: its files are a third party's.
constexpr uid_t kThirdUser = 1000;

bool IsRoot() { return ::geteuid() == 0; }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

std::string Xattr(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t got = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return got > 0 ? std::string(value, static_cast<std::size_t>(got)) : std::string();
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveStrace() { return Shell("strace -V >/dev/null 2>&1"); }

// A run of the binary under strace, with `trace` (strace's own options)
// before it; its standard output and error are kept.
struct TracedRun {
  int exit_status = -1;
  int signal = 0;
  std::string console;
  std::string errors;
};

TracedRun RunTraced(const std::vector<std::string>& trace, const std::vector<std::string>& args,
                    const std::string& directory) {
  std::vector<std::string> argv = {"strace", "-f", "-qq"};
  argv.insert(argv.end(), trace.begin(), trace.end());
  argv.push_back(ZORUZI_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = directory + "/../traced.out";
  const std::string err = directory + "/../traced.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(120);
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // LeakSanitizer cannot run under ptrace: a sanitized build is traced
    // without it.
    std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
    char* env[] = {no_leak_check.data(), nullptr};
    ::execve("/usr/bin/strace", pointers.data(), env);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  TracedRun run;
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.console = ReadFile(out);
  run.errors = ReadFile(err);
  RemoveFile(out);
  RemoveFile(err);
  return run;
}

// ---- 1. The backup --------------------------------------------------------

// A root run through a link that an unprivileged user planted: the backup
// may be made only where that user could make it.
struct ForeignBackupCase {
  std::string name;
  mode_t directory_mode;         // of S, where the link leads
  bool third_party_backup;       // S/notes.bak exists, a third user's file
};

TEST(BackupTest, ThroughAnotherUsersLinkObeysTheLinksOwner) {
  const User user = UnprivilegedUser();
  if (user.uid < 0) GTEST_SKIP() << "needs root, to run as root through another user's link";
  const std::vector<ForeignBackupCase> cases = {
      {"a third user's backup in a sticky directory", 01777, true},
      {"a directory the link's owner may not write", 0755, false},
  };
  for (const ForeignBackupCase& c : cases) {
    TempDir dir;
    MakeDirectory(dir / "m");
    ASSERT_EQ(::chown((dir / "m").c_str(), user.uid, user.gid), 0) << c.name;
    MakeDirectory(dir / "S");
    ::chmod((dir / "S").c_str(), c.directory_mode);
    WriteFile(dir / "S/notes", kIni);
    ASSERT_EQ(::chown((dir / "S/notes").c_str(), user.uid, user.gid), 0) << c.name;
    if (c.third_party_backup) {
      WriteFile(dir / "S/notes.bak", "the third user's notes\n");
      ASSERT_EQ(::chown((dir / "S/notes.bak").c_str(), kThirdUser, kThirdUser), 0) << c.name;
    }
    ASSERT_EQ(::symlink((dir / "S/notes").c_str(), (dir / "m/app.ini").c_str()), 0) << c.name;
    ASSERT_EQ(::lchown((dir / "m/app.ini").c_str(), user.uid, user.gid), 0) << c.name;
    WriteFile(dir / "p.pat", kPattern);
    const struct stat backup_before = StatOf(dir / "S/notes.bak");
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({"-b", "m/app.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, 75) << c.name << run.errors;
    EXPECT_EQ(run.console, ErrorReport(75)) << c.name;
    EXPECT_EQ(run.errors, "zoruzi: m/app.ini: the backup " + (dir / "S/notes.bak") +
                              " cannot be made: the owner of a link on the way to the file "
                              "could not make it there (error 75)\n")
        << c.name;
    EXPECT_EQ(ReadFile(dir / "S/notes"), kIni) << c.name << ": the file is untouched";
    if (c.third_party_backup) {
      EXPECT_EQ(ReadFile(dir / "S/notes.bak"), "the third user's notes\n") << c.name;
      EXPECT_EQ(StatOf(dir / "S/notes.bak").st_ino, backup_before.st_ino) << c.name;
      EXPECT_EQ(StatOf(dir / "S/notes.bak").st_uid, kThirdUser) << c.name;
      EXPECT_EQ(ListDirectory(dir / "S"), (std::vector<std::string>{"notes", "notes.bak"}))
          << c.name;
    } else {
      EXPECT_EQ(ListDirectory(dir / "S"), (std::vector<std::string>{"notes"})) << c.name;
    }
  }
}

// Where the link's owner could make the backup, it is made: in a sticky
// directory that user owns, over a root-owned older backup, and in a sticky
// directory all may write, over that user's own older backup.
TEST(BackupTest, ThroughAnotherUsersLinkWhereThatUserMayMakeIt) {
  const User user = UnprivilegedUser();
  if (user.uid < 0) GTEST_SKIP() << "needs root, to run as root through another user's link";
  const struct {
    const char* name;
    bool user_owns_directory;
    bool user_owns_backup;
  } cases[] = {{"the user's sticky directory, a root-owned older backup", true, false},
               {"a sticky directory all may write, the user's older backup", false, true}};
  for (const auto& c : cases) {
    TempDir dir;
    MakeDirectory(dir / "m");
    ASSERT_EQ(::chown((dir / "m").c_str(), user.uid, user.gid), 0) << c.name;
    MakeDirectory(dir / "S");
    ::chmod((dir / "S").c_str(), 01777);
    if (c.user_owns_directory) {
      ASSERT_EQ(::chown((dir / "S").c_str(), user.uid, user.gid), 0) << c.name;
    }
    WriteFile(dir / "S/notes", kIni);
    ASSERT_EQ(::chown((dir / "S/notes").c_str(), user.uid, user.gid), 0) << c.name;
    WriteFile(dir / "S/notes.bak", "older\n");
    if (c.user_owns_backup) {
      ASSERT_EQ(::chown((dir / "S/notes.bak").c_str(), user.uid, user.gid), 0) << c.name;
    }
    ASSERT_EQ(::symlink((dir / "S/notes").c_str(), (dir / "m/app.ini").c_str()), 0) << c.name;
    ASSERT_EQ(::lchown((dir / "m/app.ini").c_str(), user.uid, user.gid), 0) << c.name;
    WriteFile(dir / "p.pat", kPattern);
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({"-b", "m/app.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, 0) << c.name << run.errors;
    EXPECT_EQ(ReadFile(dir / "S/notes"), kPatched) << c.name;
    EXPECT_EQ(ReadFile(dir / "S/notes.bak"), kIni) << c.name;
    EXPECT_EQ(ListDirectory(dir / "S"), (std::vector<std::string>{"notes", "notes.bak"}))
        << c.name;
  }
}

// A file written in place (a second link) gets a copy for its backup: the
// copy carries the ACL, so it is readable by no one the file is not.
TEST(BackupTest, CopiedBackupCarriesTheAcl) {
  TempDir top;
  MakeDirectory(top / "d");  // only its owner writes it: the second link is no planted one
  const std::string d = top / "d";
  WriteFile(d + "/a.ini", kIni);
  ::chmod((d + "/a.ini").c_str(), 0600);
  if (!Shell("setfacl -m u:daemon:r " + d + "/a.ini" + " 2>/dev/null")) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no ACLs";
  }
  ASSERT_EQ(::link((d + "/a.ini").c_str(), (d + "/b.ini").c_str()), 0);
  WriteFile(d + "/p.pat", kPattern);
  const struct stat before = StatOf(d + "/a.ini");
  const std::string acl = Xattr(d + "/a.ini", "system.posix_acl_access");
  RunOptions options;
  options.working_directory = d;
  const RunResult run = RunBinary({"-b", "a.ini", "p.pat"}, options);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadFile(d + "/a.ini"), kPatched);
  EXPECT_EQ(ReadFile(d + "/a.ini.bak"), kIni);
  const struct stat backup = StatOf(d + "/a.ini.bak");
  EXPECT_NE(backup.st_ino, before.st_ino) << "a copy";
  EXPECT_EQ(backup.st_mode, before.st_mode) << "the mode, the ACL's mask as group bits";
  EXPECT_EQ(Xattr(d + "/a.ini.bak", "system.posix_acl_access"), acl) << "the ACL";
}

// A sparse file written in place: its backup keeps the holes, and the run
// holds no more than the new text and the bytes it overwrites.
TEST(BackupTest, CopyOfASparseFileKeepsItsHoles) {
  TempDir top;
  MakeDirectory(top / "d");
  const std::string d = top / "d";
  const std::string head = kIni + "\x1a";  // a Ctrl-Z: nothing after it is read
  constexpr off_t kSize = off_t{64} << 20;
  WriteFile(d + "/a.ini", head);
  ASSERT_EQ(::truncate((d + "/a.ini").c_str(), kSize), 0);
  ASSERT_EQ(::link((d + "/a.ini").c_str(), (d + "/b.ini").c_str()), 0);
  if (StatOf(d + "/a.ini").st_blocks * 512 > (off_t{1} << 20)) {
    GTEST_SKIP() << "the file system keeps no holes";
  }
  WriteFile(d + "/p.pat", kPattern);
  RunOptions options;
  options.working_directory = d;
  const RunResult run = RunBinary({"-b", "a.ini", "p.pat"}, options);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadFile(d + "/a.ini"), kPatched);
  const struct stat backup = StatOf(d + "/a.ini.bak");
  EXPECT_EQ(backup.st_size, kSize);
  EXPECT_LT(backup.st_blocks * 512, off_t{1} << 20) << "the holes are kept";
  std::string expected = head;
  expected.resize(static_cast<std::size_t>(kSize), '\0');
  EXPECT_TRUE(ReadFile(d + "/a.ini.bak") == expected) << "the backup holds the former bytes";
  EXPECT_LT(run.max_rss_kb, 40 * 1024) << "the whole 64 MiB sparse file was held in memory";
}

// The backup copied for an in-place write is renamed into its name: the
// directory is flushed after, or a power cut can lose the backup's name.
TEST(BackupTest, DirectoryIsFlushedAfterAnInPlaceBackup) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  MakeDirectory(dir / "d");
  WriteFile(dir / "d/a.ini", kIni);
  ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0);
  WriteFile(dir / "d/p.pat", kPattern);
  const std::string log = dir / "trace.log";
  const TracedRun run = RunTraced(
      {"-o", log, "-e", "trace=openat,renameat,renameat2,fsync,fdatasync"}, {"-b", "a.ini", "p.pat"},
      dir / "d");
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadFile(dir / "d/a.ini.bak"), kIni);
  // The directory descriptors opened, and whether one is flushed after the
  // backup took its name.
  std::istringstream lines(ReadFile(log));
  std::vector<std::string> directory_fds;
  bool renamed = false;
  bool flushed_after = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("O_DIRECTORY") != std::string::npos && line.find("= ") != std::string::npos) {
      directory_fds.push_back(line.substr(line.rfind("= ") + 2));
    }
    if (line.find("rename") != std::string::npos && line.find("\"a.ini.bak\"") != std::string::npos)
      renamed = true;
    if (renamed && line.find("fsync(") != std::string::npos) {
      for (const std::string& fd : directory_fds) {
        if (line.find("fsync(" + fd + ")") != std::string::npos) flushed_after = true;
      }
    }
  }
  EXPECT_TRUE(renamed) << ReadFile(log);
  EXPECT_TRUE(flushed_after) << "no directory flushed after the backup's rename:\n"
                             << ReadFile(log);
}

// An append-only directory takes new files and never lets them go: a
// backup, which needs a rename there, is refused before anything is made.
TEST(BackupTest, AppendOnlyDirectoryIsRefusedBeforeAnythingIsMade) {
  TempDir dir;
  MakeDirectory(dir / "d");
  WriteFile(dir / "d/a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  const std::optional<int> flags = FlagsOf(dir / "d");
  if (!flags || !SetFlags(dir / "d", *flags | FS_APPEND_FL)) {
    GTEST_SKIP() << "cannot make a directory append-only here";
  }
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"-b", "d/a.ini", "p.pat"}, options);
  const std::vector<std::string> listing = ListDirectory(dir / "d");
  const std::string bytes = ReadFile(dir / "d/a.ini");
  SetFlags(dir / "d", *flags);
  EXPECT_EQ(run.exit_status, 75) << run.errors;
  EXPECT_EQ(run.console, ErrorReport(75));
  EXPECT_EQ(run.errors, "zoruzi: d/a.ini: the backup d/a.ini.bak cannot be made: the directory "
                        "is append-only (error 75)\n");
  EXPECT_EQ(bytes, kIni);
  EXPECT_EQ(listing, (std::vector<std::string>{"a.ini"})) << "nothing made, nothing left";
}

// ---- 2. The pattern file --------------------------------------------------

// Whether the process `pid` waits in the open of a FIFO for the other end:
// the kernel's wait names it where it is shown, else an openat under way.
bool WaitsForAFifoWriter(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string wchan = ReadFile(proc + "/wchan");
  if (!wchan.empty() && wchan != "0") return wchan == "wait_for_partner";
  std::istringstream call(ReadFile(proc + "/syscall"));
  long number = -1;
  return call >> number && number == SYS_openat;
}

// Starts a run whose pattern is the FIFO `fifo`; when `write_end` is set,
// opens the FIFO for writing once the run has opened it, and returns that
// descriptor there (-1 when the run never opened it).
StartedRun StartOnFifo(const TempDir& dir, const std::string& fifo, int* write_end) {
  RunOptions options;
  options.working_directory = dir.path();
  const StartedRun run = StartBinary({"a.ini", fifo}, options);
  if (write_end != nullptr) {
    *write_end = -1;
    for (int tries = 0; *write_end < 0 && tries < 2000; ++tries) {
      *write_end = ::open((dir / fifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (*write_end < 0) std::this_thread::sleep_for(milliseconds(5));
    }
  } else {
    // The run is stopped in its open of the FIFO, which waits for a writer.
    const pid_t pid = static_cast<pid_t>(run.process);
    for (const auto until = Clock::now() + std::chrono::seconds(60);
         !WaitsForAFifoWriter(pid) && !Ended(pid) && Clock::now() < until;) {
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  return run;
}

// A pattern that comes slowly, or never, holds no lock on the INI file: a
// second run patches the file meanwhile, at once, and the slow run's edit
// lands on top of it.
TEST(PatternTest, SlowPatternHoldsNoLockOnTheIniFile) {
  for (const bool writer : {true, false}) {
    const std::string what = writer ? "a pipe whose writer waits" : "a FIFO no one writes";
    TempDir dir;
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "q.pat", "[AddLine]\r\n[T]\r\nother=2\r\n");
    ASSERT_EQ(::mkfifo((dir / "p.fifo").c_str(), 0644), 0);
    int write_end = -1;
    const StartedRun slow = StartOnFifo(dir, "p.fifo", writer ? &write_end : nullptr);
    if (writer) {
      ASSERT_GE(write_end, 0) << what << ": the run never opened its pattern";
    }
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult other = RunBinary({"--lock-timeout=0", "a.ini", "q.pat"}, options);
    EXPECT_EQ(other.exit_status, 0) << what << other.errors;
    EXPECT_EQ(other.errors, "") << what;
    const std::string both = "[S]\r\nadded=1\r\nkey=1\r\n\r\n[T]\r\nother=2\r\nt=2\r\n";
    if (writer) {
      EXPECT_EQ(::write(write_end, kPattern.data(), kPattern.size()),
                static_cast<ssize_t>(kPattern.size()));
      ::close(write_end);
      EXPECT_EQ(WaitBinary(slow).exit_status, 0) << what;
      EXPECT_EQ(ReadFile(dir / "a.ini"), both) << what << ": both edits";
    } else {
      StopBinary(slow, Stop::kKill);
      WaitBinary(slow);
      EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\r\nkey=1\r\n\r\n[T]\r\nother=2\r\nt=2\r\n") << what;
    }
  }
}

// The pattern is opened by the INI file's rule: a link that another user
// owns leads only to that user's files; and only a regular file or a pipe
// is read (standard input is whatever the caller gave).
struct PatternOpenCase {
  std::string name;
  std::string pattern;  // as given
  int status;
  std::string errors;
  std::string input;  // the standard input
};

TEST(PatternTest, PatternIsOpenedByTheIniFilesRule) {
  const User user = UnprivilegedUser();
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  std::vector<PatternOpenCase> cases = {
      {"a character device", "/dev/null", 75,
       "zoruzi: /dev/null: not a regular file or a pipe (error 75)\n", ""},
      {"an endless device", "/dev/zero", 75,
       "zoruzi: /dev/zero: not a regular file or a pipe (error 75)\n", ""},
      {"a directory", ".", 75, "zoruzi: .: is a directory (error 75)\n", ""},
      {"the standard input by its name", "/dev/stdin", 0, "", kPattern},
      {"the standard input", "-", 0, "", kPattern},
  };
  if (user.uid >= 0) {
    MakeDirectory(dir / "vault");
    ::chmod((dir / "vault").c_str(), 0700);
    WriteFile(dir / "vault/secret.pat", "[AddLine]\r\n[S]\r\nleaked=secret\r\n");
    ::chmod((dir / "vault/secret.pat").c_str(), 0600);
    MakeDirectory(dir / "u");
    EXPECT_EQ(::chown((dir / "u").c_str(), user.uid, user.gid), 0);
    WriteFile(dir / "u/own.pat", kPattern);
    EXPECT_EQ(::chown((dir / "u/own.pat").c_str(), user.uid, user.gid), 0);
    EXPECT_EQ(::symlink((dir / "vault/secret.pat").c_str(), (dir / "u/p.pat").c_str()), 0);
    EXPECT_EQ(::lchown((dir / "u/p.pat").c_str(), user.uid, user.gid), 0);
    EXPECT_EQ(::symlink("own.pat", (dir / "u/mine.pat").c_str()), 0);
    EXPECT_EQ(::lchown((dir / "u/mine.pat").c_str(), user.uid, user.gid), 0);
    cases.push_back({"another user's link to a root-only file", "u/p.pat", 75,
                     "zoruzi: u/p.pat: a link owned by another user leads to what that user "
                     "does not own; not followed (error 75)\n",
                     ""});
    cases.push_back({"another user's link to that user's file", "u/mine.pat", 0, "", ""});
  } else {
    std::cout << "[ SKIPPED  ] another user's link: needs root\n";
  }
  for (const PatternOpenCase& c : cases) {
    WriteFile(dir / "a.ini", kIni);
    RunOptions options;
    options.working_directory = dir.path();
    options.input = c.input;
    const RunResult run = RunBinary({"a.ini", c.pattern}, options);
    EXPECT_EQ(run.exit_status, c.status) << c.name << run.errors;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(ReadFile(dir / "a.ini"), c.status == 0 ? kPatched : kIni) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(run.console, ErrorReport(c.status)) << c.name;
    }
  }
}

// The fragment of --merge is read whole before the INI file is opened, as a
// pattern is: a fragment made by reading the file itself (zoruzi --get) gets
// its answer, and a fragment slow to come holds no lock on the file.
TEST(PatternTest, MergeFragmentIsReadBeforeTheFileIsOpened) {
  {
    TempDir dir;
    WriteFile(dir / "b.ini", "[S]\nkey=5\n");
    RunOptions options;
    options.working_directory = dir.path();
    options.wrapper = {"/bin/sh", "-c",
                       "{ printf '[T]\\ncopied='; \"$0\" --lock-timeout=3 --get b.ini S key; } | "
                       "\"$0\" --lock-timeout=3 --merge b.ini -"};
    const RunResult run = RunBinary({}, options);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(ReadFile(dir / "b.ini"), "[S]\nkey=5\n\n[T]\ncopied=5\n");
  }
  TempDir dir;
  WriteFile(dir / "a.ini", "[S]\nkey=1\n");
  ASSERT_EQ(::mkfifo((dir / "frag.fifo").c_str(), 0600), 0);
  RunOptions options;
  options.working_directory = dir.path();
  const StartedRun merging = StartBinary({"--merge", "a.ini", "frag.fifo"}, options);
  int fifo = -1;
  for (int tries = 0; fifo < 0 && tries < 2000; ++tries) {
    fifo = ::open((dir / "frag.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_GE(fifo, 0) << "the merge never opened its fragment";
  const RunResult other = RunBinary({"--lock-timeout=0", "--set", "a.ini", "S", "other", "2"}, options);
  const std::string fragment = "[T]\nt=3\n";
  EXPECT_EQ(::write(fifo, fragment.data(), fragment.size()), static_cast<ssize_t>(fragment.size()));
  ::close(fifo);
  const RunResult merged = WaitBinary(merging);
  EXPECT_EQ(other.exit_status, 0) << "the file was not locked while the fragment came: "
                                  << other.errors;
  EXPECT_EQ(merged.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\nkey=1\nother=2\n\n[T]\nt=3\n");
}

// What a run that cannot follow its name or hold its input says: a loop of
// links is no missing directory, and a fragment over 48 MiB no long line.
TEST(PatternTest, LoopAndHugeFragmentSayWhatTheyAre) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[S]\nk=1\n");
  WriteFile(dir / "p.pat", kPattern);
  ASSERT_EQ(::symlink("loop2.ini", (dir / "loop1.ini").c_str()), 0);
  ASSERT_EQ(::symlink("loop1.ini", (dir / "loop2.ini").c_str()), 0);
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult loop = RunBinary({"loop1.ini", "p.pat"}, options);
  EXPECT_EQ(loop.exit_status, 76);
  EXPECT_EQ(loop.errors, "zoruzi: loop1.ini: too many levels of symbolic links (error 76)\n");
  std::string huge = "[T]\n";
  while (huge.size() <= (std::size_t{48} << 20)) huge += "x=" + std::string(1000, 'y') + "\n";
  options.input = huge;
  const RunResult merge = RunBinary({"--merge", "a.ini", "-"}, options);
  EXPECT_EQ(merge.exit_status, 14);
  EXPECT_EQ(merge.errors,
            "zoruzi: standard input: a fragment larger than 48 MiB, the most one may be "
            "(error 14)\n");
  EXPECT_EQ(ReadFile(dir / "a.ini"), "[S]\nk=1\n");
}

// ---- 3. The lock timeout --------------------------------------------------

// Keeps swapping a fresh file, locked, in for `ini`, every `pace`, and lets
// the lock of the one before go: each swap ends a wait for the lock, and
// the run must still give up once --lock-timeout has passed in all.
// With `rounds`, it stops (its last lock let go) after that many swaps;
// Release stops it sooner, between two swaps, so that no fresh file is left
// half made. Returns once the first locked file has the name.
HeldLock StartLockedSwapper(const std::string& ini, milliseconds pace, int rounds = -1) {
  int ready[2];
  int stop[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    ::close(stop[0]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return HeldLock(pid, stop[1]);
  }
  ::close(ready[0]);
  ::close(stop[1]);
  int held = -1;
  for (int round = 0; rounds < 0 || round < rounds; ++round) {
    const std::string fresh = ini + ".fresh";
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)!::write(fd, kIni.data(), kIni.size());
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
    ::rename(fresh.c_str(), ini.c_str());
    if (held >= 0) ::close(held);
    held = fd;
    if (round == 0) ::close(ready[1]);
    // The pace, unless the test says stop (its end of the pipe closed).
    pollfd told{stop[0], POLLIN, 0};
    if (::poll(&told, 1, static_cast<int>(pace.count())) != 0) break;
  }
  ::_exit(0);
}

TEST(LockTest, LockTimeoutBoundsTheWholeWait) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  HeldLock swapper = StartLockedSwapper(dir / "a.ini", milliseconds(400));
  ASSERT_GT(swapper.pid, 0);
  RunOptions options;
  options.working_directory = dir.path();
  const auto started = Clock::now();
  const RunResult run = RunBinary({"--lock-timeout=2", "a.ini", "p.pat"}, options);
  const auto waited = Clock::now() - started;
  Release(swapper);
  EXPECT_EQ(run.exit_status, 70) << run.errors;
  EXPECT_EQ(run.console, ErrorReport(70));
  EXPECT_EQ(run.errors,
            "zoruzi: a.ini: waiting for another program that has the file locked\n"
            "zoruzi: a.ini: locked by another program; gave up after 2 s (error 70)\n");
  EXPECT_LT(waited, std::chrono::seconds(2) + milliseconds(900)) << "the whole wait is bounded";
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

// Under contention every run the others waited for replaces the file: a
// run that waits through more such replacements than any bound on tries
// (here 150, each file locked in turn) still gets its turn, within its
// --lock-timeout.
TEST(LockTest, ManyReplacementsWhileWaitingAreNoGivingUp) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  HeldLock swapper = StartLockedSwapper(dir / "a.ini", milliseconds(5), 150);
  ASSERT_GT(swapper.pid, 0);
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"--lock-timeout=60", "a.ini", "p.pat"}, options);
  Release(swapper);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadFile(dir / "a.ini"), kPatched);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

// ---- 4. A hard link planted in advance ------------------------------------

// A root-only file given a second name, in advance, in a directory an
// unprivileged user writes: a root run on that name, or a dry run with its
// diff, would patch or show the root-only file.
TEST(HardLinkTest, PlantedHardLinkIsRefused) {
  const User user = UnprivilegedUser();
  if (user.uid < 0) GTEST_SKIP() << "needs root, to run as root in another user's directory";
  for (const bool dry : {false, true}) {
    const std::string what = dry ? "a dry run with its diff" : "a run";
    TempDir dir;
    MakeDirectory(dir / "vault");
    ::chmod((dir / "vault").c_str(), 0700);
    const std::string secret = "[S]\r\nroot only\r\n";
    WriteFile(dir / "vault/secret.ini", secret);
    ::chmod((dir / "vault/secret.ini").c_str(), 0600);
    MakeDirectory(dir / "m");
    ASSERT_EQ(::chown((dir / "m").c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::link((dir / "vault/secret.ini").c_str(), (dir / "m/app.ini").c_str()), 0);
    WriteFile(dir / "p.pat", kPattern);
    RunOptions options;
    options.working_directory = dir.path();
    std::vector<std::string> args = {"m/app.ini", "p.pat"};
    if (dry) args.insert(args.begin(), {"-n", "--diff"});
    const RunResult run = RunBinary(args, options);
    EXPECT_EQ(run.exit_status, 75) << what;
    EXPECT_EQ(run.console, ErrorReport(75)) << what << ": nothing of the file shown";
    EXPECT_EQ(run.errors,
              "zoruzi: m/app.ini: a hard link in a directory that others may write; the file "
              "has other names and is not written (error 75)\n")
        << what;
    EXPECT_EQ(ReadFile(dir / "vault/secret.ini"), secret) << what;
  }
}

// A run killed while it made its backup's link leaves that link under a
// temporary name: it is not counted as a planted name, so the next run goes
// on; a planted name beside it still is one.
TEST(HardLinkTest, LeftoverTemporaryLinkIsNoPlantedOne) {
  for (const bool planted : {false, true}) {
    const std::string what = planted ? "a leftover and a planted name" : "a leftover alone";
    TempDir dir;  // writable by all
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", kPattern);
    ASSERT_EQ(::link((dir / "a.ini").c_str(), (dir / ".a.ini.zoruzi-AbC123").c_str()), 0);
    if (planted) {
      ASSERT_EQ(::link((dir / "a.ini").c_str(), (dir / "other.ini").c_str()), 0);
    }
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, planted ? 75 : 0) << what << run.errors;
    EXPECT_EQ(ReadFile(dir / "a.ini"), planted ? kIni : kPatched) << what;
  }
}

// Only a name this program makes beside the file is taken for its own
// leftover: the run removes it and replaces the file by rename, one link
// again. Any other second name, however like one it looks, is refused as
// planted.
TEST(HardLinkTest, OnlyOurOwnLeftoverIsRemoved) {
  const struct {
    const char* link;
    bool ours;
  } cases[] = {
      {".a.ini.zoruzi-AbC123", true},  {".a.ini.zoruzi-000000", true},
      {".zoruzi-AbC123", false},       {"..zoruzi-AbC123", false},
      {".b.ini.zoruzi-AbC123", false}, {".a.ini.zoruzi-AbC12", false},
      {".a.ini.zoruzi-AbC1234", false}, {".a.ini.zoruzi-AbC12!", false},
      {"a.ini.zoruzi-AbC123", false},  {".a.in.zoruzi-AbC123", false},
  };
  for (const auto& c : cases) {
    TempDir dir;  // writable by all
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", kPattern);
    ASSERT_EQ(::link((dir / "a.ini").c_str(), (dir / c.link).c_str()), 0) << c.link;
    const ino_t inode = StatOf(dir / "a.ini").st_ino;
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, c.ours ? 0 : 75) << c.link << run.errors;
    EXPECT_EQ(ReadFile(dir / "a.ini"), c.ours ? kPatched : kIni) << c.link;
    if (c.ours) {
      EXPECT_NE(StatOf(dir / "a.ini").st_ino, inode) << c.link << ": replaced, not in place";
      EXPECT_EQ(StatOf(dir / "a.ini").st_nlink, 1u) << c.link;
      EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}))
          << c.link << ": the leftover is gone";
    } else {
      EXPECT_EQ(ReadFile(dir / c.link), kIni) << c.link;
    }
  }
}

// ---- 5. A writer that ignores the lock ------------------------------------

// Another program appends a line while the run stands stopped (by strace)
// just before the flush of its new file or just before the switch: the run
// must see it and give up, the appended line kept.
TEST(IgnoredLockTest, AppendJustBeforeTheSwitchIsNotLost) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const struct {
    const char* name;
    const char* syscall;  // the run stops right before its first such call
  } cases[] = {{"during the flush of the new file", "fsync"},
               {"at the switch", "renameat2"}};
  const std::string appended = "late=1\r\n";
  for (const auto& c : cases) {
    TempDir dir;
    MakeDirectory(dir / "d");
    WriteFile(dir / "d/a.ini", kIni);
    WriteFile(dir / "d/p.pat", kPattern);
    RunOptions options;
    options.working_directory = dir / "d";
    const std::vector<Syscall> calls = TraceRun({"a.ini", "p.pat"}, options);
    WriteFile(dir / "d/a.ini", kIni);  // the recorded run patched it
    std::size_t held = 1;
    while (held < calls.size() && calls[held].name != c.syscall) ++held;
    ASSERT_LT(held, calls.size()) << c.name << ": no " << c.syscall << " in the run";
    const Syscall& before = calls[held - 1];
    bool stopped = false;
    const RunResult run = RunStoppedAfter(
        {"a.ini", "p.pat"}, options, Fault{before.name, before.occurrence},
        [&] {
          std::ofstream out(dir / "d/a.ini", std::ios::binary | std::ios::app);
          out << appended;
        },
        &stopped);
    EXPECT_TRUE(stopped) << c.name << ": stopped after " << before.line;
    EXPECT_EQ(run.exit_status, 75) << c.name << run.errors;
    EXPECT_EQ(run.console, ErrorReport(75)) << c.name;
    EXPECT_EQ(run.errors,
              "zoruzi: a.ini: written by another program during the run; nothing written "
              "(error 75)\n")
        << c.name;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni + appended) << c.name << ": the line is kept";
    EXPECT_EQ(ListDirectory(dir / "d"), (std::vector<std::string>{"a.ini", "p.pat"})) << c.name;
  }
}

// ---- 7. A run that writes nothing -----------------------------------------

// The events a watcher of the file sees during `action`.
std::vector<std::uint32_t> WatchedEvents(const std::string& path, const std::function<void()>& action) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(fd, path.c_str(), IN_ALL_EVENTS);
  action();
  std::vector<std::uint32_t> events;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      events.push_back(event->mask);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(fd);
  return events;
}

TEST(ReadOnlyTest, RunThatWritesNothingOpensNothingForWriting) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string pattern;
    int status;
  } cases[] = {
      {"a dry run", {"-n", "a.ini", "p.pat"}, kPattern, 0},
      {"a dry run with its diff", {"-n", "--diff", "a.ini", "p.pat"}, kPattern, 0},
      {"a run that changes nothing", {"a.ini", "p.pat"}, "[DeleteLine]\r\n[S]\r\nnone=1\r\n", 0},
      {"a failed run", {"a.ini", "p.pat"}, "[AddLine]\r\n[S]\r\nx=%lone\r\n", 5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", c.pattern);
    RunOptions options;
    options.working_directory = dir.path();
    RunResult run;
    const std::vector<std::uint32_t> events =
        WatchedEvents(dir / "a.ini", [&] { run = RunBinary(c.args, options); });
    EXPECT_EQ(run.exit_status, c.status) << c.name << run.errors;
    EXPECT_EQ(ReadFile(dir / "a.ini"), kIni) << c.name;
    for (const std::uint32_t mask : events) {
      EXPECT_EQ(mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB), 0u)
          << c.name << ": the file was opened for writing or changed (event " << std::hex << mask
          << ")";
    }
  }
}

// On a read-only mount a dry run shows its diff, and reports what the real
// run would: the same status and reason, and the diff after the report.
TEST(ReadOnlyTest, DryRunOnAReadOnlyMountShowsItsDiffAndTheRealOutcome) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to mount";
  TempDir dir;
  TempDir writable;
  MakeDirectory(dir / "ro");
  if (::mount("zoruzi-test", (dir / "ro").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
  }
  WriteFile(dir / "ro/a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  const bool read_only =
      ::mount(nullptr, (dir / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult real = RunBinary({"ro/a.ini", "p.pat"}, options);
  const RunResult dry = RunBinary({"-n", "--diff", "ro/a.ini", "p.pat"}, options);
  const std::string after = ReadFile(dir / "ro/a.ini");
  ::umount2((dir / "ro").c_str(), MNT_DETACH);
  ASSERT_TRUE(read_only) << "cannot remount read-only";
  // The same run where the file may be written gives the diff.
  MakeDirectory(writable / "ro");
  WriteFile(writable / "ro/a.ini", kIni);
  WriteFile(writable / "p.pat", kPattern);
  RunOptions there;
  there.working_directory = writable.path();
  const RunResult shown = RunBinary({"-n", "--diff", "ro/a.ini", "p.pat"}, there);
  const std::string diff = shown.console.substr(shown.console.find("--- ro/a.ini"));
  EXPECT_EQ(real.exit_status, 70) << real.errors;
  EXPECT_EQ(dry.exit_status, real.exit_status);
  EXPECT_EQ(dry.errors, real.errors);
  EXPECT_EQ(dry.console, real.console + diff);
  EXPECT_EQ(after, kIni);
}

// d/a.ini (kIni) in a directory only its owner may write, and p.pat beside
// d, readable by all: where another user runs, nothing of it looks planted.
void OwnerOnlyLayout(const TempDir& dir) {
  MakeDirectory(dir / "d");
  ::chmod((dir / "d").c_str(), 0755);
  ::chmod(dir.path().c_str(), 0755);
  WriteFile(dir / "d/a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  ::chmod((dir / "p.pat").c_str(), 0644);
}

// A dry run ends as the real run would where the kernel's access rights say
// yes and the write would still be refused: an append-only file, and with -b
// an append-only directory, a directory under the backup's name, a
// directory the user may not add the backup to. Each dry run first, then the
// real one: the same status and reason, nothing changed by either.
TEST(ReadOnlyTest, DryRunEndsAsTheRealRunWhereTheWriteIsRefused) {
  const User user = UnprivilegedUser();
  const struct {
    const char* name;
    bool backup;
    bool as_user;  // run as the unprivileged user, who owns a.ini
    std::function<bool(const TempDir&)> setup;  // false: cannot be set up here
    std::string reason;
  } cases[] = {
      {"an append-only file", false, false,
       [](const TempDir& dir) {
         const std::optional<int> flags = FlagsOf(dir / "d/a.ini");
         return flags && SetFlags(dir / "d/a.ini", *flags | FS_APPEND_FL);
       },
       "zoruzi: d/a.ini: permission denied (error 75)\n"},
      {"-b, an append-only directory", true, false,
       [](const TempDir& dir) {
         const std::optional<int> flags = FlagsOf(dir / "d");
         return flags && SetFlags(dir / "d", *flags | FS_APPEND_FL);
       },
       "zoruzi: d/a.ini: the backup d/a.ini.bak cannot be made: the directory is append-only "
       "(error 75)\n"},
      {"-b, a directory under the backup's name", true, false,
       [](const TempDir& dir) {
         MakeDirectory(dir / "d/a.ini.bak");
         return true;
       },
       "zoruzi: d/a.ini: the backup d/a.ini.bak cannot be made: is a directory (error 75)\n"},
      {"-b, a directory the user may not add the backup to", true, true,
       [&user](const TempDir& dir) {
         return user.uid >= 0 && CanRunAs(user) &&
                ::chown((dir / "d/a.ini").c_str(), user.uid, user.gid) == 0;
       },
       "zoruzi: d/a.ini: the backup d/a.ini.bak cannot be made: permission denied (error "
       "75)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    OwnerOnlyLayout(dir);
    if (!c.setup(dir)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be set up here\n";
      continue;
    }
    const std::vector<std::string> listing = ListDirectory(dir / "d");
    RunOptions options;
    options.working_directory = dir.path();
    if (c.as_user) {
      options.uid = user.uid;
      options.gid = user.gid;
    }
    std::vector<std::string> args = {"d/a.ini", "p.pat"};
    if (c.backup) args.insert(args.begin(), "-b");
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "-n");
    const RunResult dry_run = RunBinary(dry, options);
    const RunResult real = RunBinary(args, options);
    for (const std::string& path : {dir / "d/a.ini", dir / "d"}) {  // for the clean-up
      if (const std::optional<int> flags = FlagsOf(path)) SetFlags(path, *flags & ~FS_APPEND_FL);
    }
    EXPECT_EQ(real.exit_status, 75) << c.name << real.errors;
    EXPECT_EQ(real.errors, c.reason) << c.name;
    EXPECT_EQ(dry_run.exit_status, real.exit_status) << c.name << dry_run.errors;
    EXPECT_EQ(dry_run.errors, real.errors) << c.name;
    EXPECT_EQ(dry_run.console, real.console) << c.name;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni) << c.name;
    EXPECT_EQ(ListDirectory(dir / "d"), listing) << c.name;
  }
}

// The dry run of a verb on a file that does not exist makes nothing, not
// even for a moment: a watcher of the directory sees no name made or
// removed (a file another program put under the name meanwhile would go
// with it) and the directory's time stays. It prints what a dry run always
// printed, and ends as the real run does where that run cannot make the
// file or its backup. Each dry run first, then the real one.
TEST(ReadOnlyTest, DryRunOnAMissingFileMakesNothing) {
  const User user = UnprivilegedUser();
  const std::string set_json =
      R"({"ini_file":"new.ini","pattern_file":null,"records_processed":0,"changed":true,)"
      R"("written":false,"backup":null,"exit_status":0,"error":null,"references":[],)"
      R"("steps":[{"line":null,"step":"--set","section":"[S]","found_at":null,)"
      R"("found_by":null,"added":2,"deleted":0}],"output":"","reading":"linux"})"
      "\n";
  const auto nothing = [](const TempDir&) { return true; };
  const struct {
    const char* name;
    std::vector<std::string> args;  // of the real run; the dry run puts -n first
    std::string where;              // the directory the file would be made in
    bool as_user;                   // run as the unprivileged user
    std::function<bool(const TempDir&)> setup;  // false: cannot be set up here
    int status;
    std::string console;
    std::string errors;
  } cases[] = {
      {"--set", {"--set", "new.ini", "S", "k", "v"}, "", false, nothing, 0, "", ""},
      {"--set with its diff", {"--diff", "--set", "new.ini", "S", "k", "v"}, "", false, nothing,
       0, "--- new.ini\n+++ new.ini\n@@ -0,0 +1,2 @@\n+[S]\n+k=v\n", ""},
      {"--set --json", {"--json", "--set", "new.ini", "S", "k", "v"}, "", false, nothing, 0,
       set_json, ""},
      {"--merge, with -b", {"-b", "--merge", "new.ini", "frag.ini"}, "", false, nothing, 0, "",
       ""},
      {"a directory that does not exist", {"--set", "nodir/new.ini", "S", "k", "v"}, "", false,
       nothing, 76, "", "zoruzi: nodir/new.ini: no such directory (error 76)\n"},
      {"a part of the path that is a file", {"--set", "frag.ini/new.ini", "S", "k", "v"}, "",
       false, nothing, 76, "",
       "zoruzi: frag.ini/new.ini: a part of the path is not a directory (error 76)\n"},
      {"a link under the name that leads nowhere", {"--set", "new.ini", "S", "k", "v"}, "", false,
       [](const TempDir& dir) { return ::symlink("nowhere", (dir / "new.ini").c_str()) == 0; },
       53, "", "zoruzi: new.ini: no such file (error 53)\n"},
      {"a directory the user may not write", {"--set", "ro/new.ini", "S", "k", "v"}, "ro", true,
       [&user](const TempDir& dir) {
         MakeDirectory(dir / "ro");
         ::chmod(dir.path().c_str(), 0755);
         ::chmod((dir / "ro").c_str(), 0555);
         return user.uid < 0 || CanRunAs(user);
       },
       75, "", "zoruzi: ro/new.ini: permission denied (error 75)\n"},
      {"-b, a directory under the backup's name", {"-b", "--set", "new.ini", "S", "k", "v"}, "",
       false,
       [](const TempDir& dir) {
         MakeDirectory(dir / "new.ini.bak");
         return true;
       },
       75, "", "zoruzi: new.ini: the backup new.ini.bak cannot be made: is a directory (error 75)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "frag.ini", "[S]\nk = v\n");
    if (!c.setup(dir)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be set up here\n";
      continue;
    }
    const std::string where = c.where.empty() ? dir.path() : dir / c.where;
    const std::vector<std::string> listing = ListDirectory(where);
    const FileStamp stamp = StampOf(where);
    RunOptions options;
    options.working_directory = dir.path();
    if (c.as_user) {
      options.uid = user.uid;
      options.gid = user.gid;
    }
    std::vector<std::string> dry = c.args;
    dry.insert(dry.begin(), "-n");
    RunResult dry_run;
    const std::vector<std::uint32_t> events =
        WatchedEvents(where, [&] { dry_run = RunBinary(dry, options); });
    EXPECT_EQ(dry_run.exit_status, c.status) << c.name << dry_run.errors;
    EXPECT_EQ(dry_run.console, c.console) << c.name;
    EXPECT_EQ(dry_run.errors, c.errors) << c.name;
    for (const std::uint32_t mask : events) {
      EXPECT_EQ(mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE), 0u)
          << c.name << ": a name was made or removed (event " << std::hex << mask << ")";
    }
    EXPECT_EQ(ListDirectory(where), listing) << c.name;
    EXPECT_EQ(StampOf(where), stamp) << c.name << ": the directory's time stays";

    const RunResult real = RunBinary(c.args, options);
    EXPECT_EQ(real.exit_status, dry_run.exit_status) << c.name << real.errors;
    EXPECT_EQ(real.errors, dry_run.errors) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir / "new.ini"), "[S]\nk=v\n") << c.name << ": the real run made it";
    } else {
      EXPECT_EQ(ListDirectory(where), listing) << c.name << ": nor did the real run leave any";
    }
  }
}

// ---- 8. Kernel files and the in-place write -------------------------------

// A file of /proc or /sys is no file on disk: writing it "in place" writes
// to the kernel. It is refused before anything is read or shown.
TEST(KernelFileTest, ProcAndSysFilesAreRefused) {
  const struct {
    const char* path;
    bool dry;
  } cases[] = {{"/proc/self/comm", false}, {"/proc/self/status", true},
               {"/sys/kernel/uevent_seqnum", true}};
  TempDir dir;
  WriteFile(dir / "p.pat", "[AddSection]\r\n[zoruzi]\r\nx=1\r\n");
  for (const auto& c : cases) {
    if (!FileExists(c.path)) {
      std::cout << "[ SKIPPED  ] " << c.path << ": not here\n";
      continue;
    }
    RunOptions options;
    options.working_directory = dir.path();
    std::vector<std::string> args = {c.path, "p.pat"};
    if (c.dry) args.insert(args.begin(), {"-n", "--diff"});
    const RunResult run = RunBinary(args, options);
    EXPECT_EQ(run.exit_status, 75) << c.path << run.errors;
    EXPECT_EQ(run.console, ErrorReport(75)) << c.path;
    EXPECT_EQ(run.errors, std::string("zoruzi: ") + c.path +
                              ": a file of the kernel (/proc, /sys), not a file on disk (error 75)\n")
        << c.path;
  }
}

// Killed right after the room is reserved and before the first byte is
// written, an in-place write leaves the file as it was: the reservation
// does not grow the file.
TEST(KernelFileTest, ReservationLeavesNoBytesBehind) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  MakeDirectory(dir / "d");
  WriteFile(dir / "d/a.ini", kIni);
  ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0);
  WriteFile(dir / "d/p.pat", kPattern);
  const TracedRun run = RunTraced({"-o", "/dev/null", "-e", "inject=pwritev:signal=KILL:when=1"},
                                  {"a.ini", "p.pat"}, dir / "d");
  EXPECT_EQ(run.signal, SIGKILL) << run.exit_status << run.errors;
  EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni) << "the former bytes exactly";
}

// Killed between the write and the cut, a shrinking in-place write leaves
// the new text followed only by empty lines of the file's own line end and
// encoding (a lone end unit where the pairs do not fit), which the program
// reads as the new text: never the new text and the former tail.
TEST(KernelFileTest, KillBeforeTheCutLeavesTheNewTextAndEmptyLines) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const auto utf16 = [](const std::string& text) { return Encoded(FileEncoding::kUtf16Le, text); };
  const struct {
    const char* name;
    std::string ini;       // [T] keep=1, then the line --del takes
    std::string expected;  // the new text and the filler, as left at the kill
  } cases[] = {
      {"LF", "[T]\nkeep=1\ngone=22\n", "[T]\nkeep=1\n" + std::string(8, '\n')},
      {"CR LF", "[T]\r\nkeep=1\r\ngone=22\r\n", "[T]\r\nkeep=1\r\n\r\n\r\n\r\n\r\n\r"},
      {"UTF-16 LE, CR LF", utf16("[T]\r\nkeep=1\r\ngone=22\r\n"),
       utf16("[T]\r\nkeep=1\r\n\r\n\r\n\r\n\r\n\r")},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakeDirectory(dir / "d");
    WriteFile(dir / "d/a.ini", c.ini);
    ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0) << c.name;
    RunOptions options;
    options.working_directory = dir / "d";
    const RunResult run = RunWithFault({"--del", "a.ini", "T", "gone"}, options,
                                       Fault{.syscall = "ftruncate", .signal = "KILL"});
    EXPECT_TRUE(run.killed && run.signal == SIGKILL) << c.name << ": " << run.errors;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), c.expected) << c.name;
    EXPECT_EQ(ReadFile(dir / "d/b.ini"), c.expected) << c.name << ": the same inode";
    const RunResult keys = RunBinary({"--get", "a.ini", "T"}, options);
    EXPECT_EQ(keys.exit_status, 0) << c.name;
    EXPECT_EQ(keys.console, "keep\n") << c.name;
    const RunResult gone = RunBinary({"--get", "a.ini", "T", "gone"}, options);
    EXPECT_NE(gone.exit_status, 0) << c.name << ": " << gone.console;
    // The next run cuts nothing more off and adds nothing: the empty lines
    // are the file's own now, as any it had.
    const RunResult again = RunBinary({"--set", "a.ini", "T", "keep", "1"}, options);
    EXPECT_EQ(again.exit_status, 0) << c.name << ": " << again.errors;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), c.expected) << c.name;
  }
}

// ---- 10. The file removed while the run waits for its write lock ----------

// Another program removes the file, renames it away or renames another file
// over it while the run waits for its write lock: the name no longer names
// the file read, which is the file replaced, not a file that never was, and
// nothing is written, even where writing would have met a full disk first.
TEST(LockWaitTest, FileReplacedDuringTheWaitIsNotWrittenBack) {
  const std::string theirs = "[S]\r\ntheirs=1\r\n";
  const struct {
    const char* name;
    std::function<void(const TempDir&)> act;
    bool full_disk;  // the temporary file's write would fail with ENOSPC
    std::vector<std::string> listing;
  } cases[] = {
      {"removed", [](const TempDir& dir) { ::unlink((dir / "a.ini").c_str()); }, false,
       {"p.pat"}},
      {"renamed away",
       [](const TempDir& dir) { ::rename((dir / "a.ini").c_str(), (dir / "kept.ini").c_str()); },
       false, {"kept.ini", "p.pat"}},
      {"another file renamed over it, on a full disk",
       [&theirs](const TempDir& dir) {
         WriteFile(dir / "theirs.tmp", theirs);
         ::rename((dir / "theirs.tmp").c_str(), (dir / "a.ini").c_str());
       },
       true, {"a.ini", "p.pat"}},
  };
  for (const auto& c : cases) {
    if (c.full_disk && !HaveStrace()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": strace is not installed\n";
      continue;
    }
    TempDir dir;
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", kPattern);
    HeldLock held = HoldReadLock(dir / "a.ini");
    ASSERT_GT(held.pid, 0) << c.name;
    RunOptions options;
    options.working_directory = dir.path();
    if (c.full_disk) {
      // (LeakSanitizer cannot run under ptrace: a sanitized build is traced
      // without it.)
      options.wrapper = {StracePath(), "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o",
                         "/dev/null", "-e", "inject=writev:error=ENOSPC:when=1"};
    }
    const StartedRun started = StartBinary({"a.ini", "p.pat"}, options);
    EXPECT_TRUE(WaitForLockWaiter(dir / "a.ini", "WRITE")) << c.name;
    c.act(dir);
    Release(held);
    const RunResult run = WaitBinary(started);
    EXPECT_EQ(run.exit_status, 70) << c.name;
    EXPECT_EQ(ListDirectory(dir.path()), c.listing) << c.name << ": nothing made or left";
    if (FileExists(dir / "kept.ini")) {
      EXPECT_EQ(ReadFile(dir / "kept.ini"), kIni) << c.name;
    }
    if (FileExists(dir / "a.ini")) {
      EXPECT_EQ(ReadFile(dir / "a.ini"), theirs) << c.name;
    }
  }
}

// ---- 11. The locks other programs hold ------------------------------------

// Runs the binary on a host without open-file-description locks: a seccomp
// filter, set up in the child before it starts the binary, fails every
// fcntl of F_OFD_GETLK, F_OFD_SETLK and F_OFD_SETLKW with EINVAL, as an older
// kernel or a file system without them does. Returns its process id.
pid_t StartWithoutOfdLocks(const std::vector<std::string>& args, const std::string& directory) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(120);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, F_OFD_GETLK, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, F_OFD_SETLKW, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
      ::_exit(121);
    }
    std::vector<std::string> argv = {ZORUZI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    ::execv(ZORUZI_BINARY, pointers.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status of a run StartWithoutOfdLocks started.
int WaitWithoutOfdLocks(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without open-file-description locks the run takes process record locks:
// its read still waits for another program's write lock, so what that
// program wrote under its lock is read and kept. The writer writes, and
// lets go, once the run waits for it.
TEST(OtherLocksTest, WithoutOfdLocksTheReadStillWaitsForAWriter) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  HeldLock writer = HoldRecordLock(dir / "a.ini", [](int fd) {
    ::lseek(fd, 0, SEEK_END);
    (void)!::write(fd, "late=1\r\n", 8);
  });
  ASSERT_GT(writer.pid, 0);
  const pid_t run = StartWithoutOfdLocks({"a.ini", "p.pat"}, dir.path());
  const bool waited = WaitForLockWaiter(dir / "a.ini", "POSIX", run);
  Release(writer);
  const int status = WaitWithoutOfdLocks(run);
  ASSERT_NE(status, 121) << "no seccomp filter could be set here";
  EXPECT_TRUE(waited) << "the run waited for the writer's process record lock";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(dir / "a.ini"), kPatched + "late=1\r\n") << "the writer's line is kept";
}

// A dry run beside a reader's record lock: a run on a file system whose flock
// excludes takes only a read lock, whether its flock came at once or after a
// wait, and goes on; where flock cannot exclude (EINVAL, as on NFS) the file
// is write-locked from the start, and the reader holds the run off.
TEST(OtherLocksTest, DryRunBesideAReadersRecordLock) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const struct {
    const char* name;
    bool flock_held;   // another run holds the flock until this one waits for it
    bool flock_fails;  // flock EINVAL
    int status;
  } cases[] = {{"the flock had at once", false, false, 0},
               {"the flock waited for", true, false, 0},
               {"no flock that excludes (NFS)", false, true, 70}};
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", kPattern);
    HeldLock reader = HoldReadLock(dir / "a.ini");
    ASSERT_GT(reader.pid, 0) << c.name;
    HeldLock other;
    if (c.flock_held) other = HoldFlock(dir / "a.ini", LOCK_EX);
    ASSERT_EQ(other.pid > 0, c.flock_held) << c.name;
    RunOptions options;
    options.working_directory = dir.path();
    // Where the reader holds the run off for good, a second's wait shows
    // it; the flock's holder lets go when the run waits, however late.
    const std::vector<std::string> args = {
        "-n", c.flock_held ? "--lock-timeout=60" : "--lock-timeout=1", "a.ini", "p.pat"};
    RunResult run;
    std::thread running([&] {
      run = c.flock_fails ? RunWithFault(args, options, Fault{"flock", 1, "EINVAL"})
                          : RunBinary(args, options);
    });
    if (c.flock_held) {
      EXPECT_TRUE(WaitForLockWaiter(dir / "a.ini", "FLOCK")) << c.name << ": the run waits";
      Release(other);
    }
    running.join();
    Release(reader);
    EXPECT_EQ(run.exit_status, c.status) << c.name << run.errors;
    EXPECT_EQ(ReadFile(dir / "a.ini"), kIni) << c.name;
  }
}

// Where flock cannot exclude, the file is opened for writing from the start;
// on a read-only file system that open fails, and the run goes on read-only
// and ends as a read-only file system makes it end.
TEST(OtherLocksTest, NoExcludingFlockOnAReadOnlyFileSystem) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  RunOptions options;
  options.working_directory = dir.path();
  const std::vector<std::string> nfs = {"inject=flock:error=EINVAL:when=1"};
  const std::optional<Fault> open =
      CallOf(TraceRun({"a.ini", "p.pat"}, options, nullptr, nfs), "openat", {"a.ini", "O_RDWR"});
  ASSERT_TRUE(open);
  for (const bool dry : {false, true}) {
    WriteFile(dir / "a.ini", kIni);  // the recorded run patched it
    std::vector<std::string> args = {"a.ini", "p.pat"};
    if (dry) args.insert(args.begin(), "-n");
    const RunResult run =
        RunWithFault(args, options, Fault{"openat", open->occurrence, "EROFS"}, nfs);
    EXPECT_EQ(run.exit_status, 70) << dry << run.errors;
    EXPECT_EQ(run.errors, "zoruzi: a.ini: read-only file system (error 70)\n") << dry;
    EXPECT_EQ(ReadFile(dir / "a.ini"), kIni) << dry;
  }
}

// A link whose reading fails once (EIO) is read again, as a link that
// changed is: the run goes on through it.
TEST(OtherLocksTest, LinkReadAgainAfterAFailedRead) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  WriteFile(dir / "real.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  ASSERT_EQ(::symlink("real.ini", (dir / "a.ini").c_str()), 0);
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunWithFault({"a.ini", "p.pat"}, options, Fault{"readlinkat", 1, "EIO"});
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadFile(dir / "real.ini"), kPatched);
  EXPECT_EQ(StatOf(dir / "a.ini").st_mode & S_IFMT, static_cast<mode_t>(S_IFLNK));
}

// ---- 13. Set-id bits and a file capability on the in-place path ------------

// A file with a second link is written where it stands, and the write
// clears its file capability and, for a writer without the right to keep
// them, its set-id bits: each goes back after the write, or where this user
// could not set it again the run is refused before anything is written.
TEST(InPlaceIdentityTest, SetIdBitsAndCapabilityAreKeptOrTheRunRefused) {
  const User user = UnprivilegedUser();
  if (user.uid < 0 || !CanRunAs(user)) GTEST_SKIP() << "needs root and a user to run as";
  // Version 2 capability: effective, permitted CAP_NET_BIND_SERVICE.
  std::string capability(20, '\0');
  capability[0] = 1;
  capability[3] = 2;
  capability[5] = 0x04;
  const struct {
    const char* name;
    bool as_user;      // run as the unprivileged user, who owns the file
    mode_t mode;
    bool capable;      // the file has a capability
    int status;
  } cases[] = {
      {"root, a file capability", false, 0755, true, 0},
      {"root, set-id bits and a file capability", false, 06755, true, 0},
      {"its owner, set-user-id", true, 04755, false, 0},
      {"its owner, a file capability", true, 0755, true, 75},
  };
  for (const auto& c : cases) {
    TempDir dir;
    OwnerOnlyLayout(dir);
    ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0) << c.name;
    if (c.as_user) {
      ASSERT_EQ(::chown((dir / "d").c_str(), user.uid, user.gid), 0) << c.name;
      ASSERT_EQ(::chown((dir / "d/a.ini").c_str(), user.uid, user.gid), 0) << c.name;
    }
    ASSERT_EQ(::chmod((dir / "d/a.ini").c_str(), c.mode), 0) << c.name;
    if (c.capable &&
        ::setxattr((dir / "d/a.ini").c_str(), "security.capability", capability.data(),
                   capability.size(), 0) != 0) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no file capabilities here\n";
      continue;
    }
    const struct stat before = StatOf(dir / "d/a.ini");
    RunOptions options;
    options.working_directory = dir.path();
    if (c.as_user) {
      options.uid = user.uid;
      options.gid = user.gid;
    }
    const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, c.status) << c.name << run.errors;
    const struct stat after = StatOf(dir / "d/a.ini");
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": written where it stands";
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name << ": the mode and its set-id bits";
    if (c.capable) {
      EXPECT_EQ(Xattr(dir / "d/a.ini", "security.capability"), capability) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), c.status == 0 ? kPatched : kIni) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(run.errors,
                "zoruzi: d/a.ini: written where it stands, the file would lose its file "
                "capability, which this user cannot set again; nothing written (error 75)\n")
          << c.name;
    }
  }
}

// What the in-place write must keep it must first have read: a run that
// could not read the file capability is refused before anything is
// written, and a failed write whose former bytes go back gives them their
// set-id bits and capability again, or says it could not.
TEST(InPlaceIdentityTest, CapabilityUnreadIsRefusedAndPutBackBytesKeepIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file a capability";
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  std::string capability(20, '\0');
  capability[0] = 1;
  capability[3] = 2;
  capability[5] = 0x04;
  const std::string unread =
      "zoruzi: d/a.ini: its file capability could not be read, and a write where it stands "
      "would lose it: input/output error; nothing written (error 57)\n";
  const struct {
    const char* name;
    Fault fault;
    std::vector<std::string> also;
    std::string errors;
  } cases[] = {
      {"the capability's value unread", Fault{"fgetxattr", 1, "EIO"}, {}, unread},
      {"neither the names nor the capability read", Fault{"flistxattr", 1, "EIO"},
       {"inject=fgetxattr:error=EIO"}, unread},
      {"a failed write put back", Fault{"pwritev", 1, "EIO"}, {},
       "zoruzi: d/a.ini: input/output error (error 57)\n"},
      {"a failed write put back, its capability not set again", Fault{"pwritev", 1, "EIO"},
       {"inject=fsetxattr:error=EPERM"},
       "zoruzi: d/a.ini: input/output error; the former text is back, but its set-id bits or "
       "file capability could not be set again (error 57)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    OwnerOnlyLayout(dir);
    ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0) << c.name;
    ASSERT_EQ(::chmod((dir / "d/a.ini").c_str(), 06755), 0) << c.name;
    if (::setxattr((dir / "d/a.ini").c_str(), "security.capability", capability.data(),
                   capability.size(), 0) != 0) {
      GTEST_SKIP() << "no file capabilities here";
    }
    const struct stat before = StatOf(dir / "d/a.ini");
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunWithFault({"d/a.ini", "p.pat"}, options, c.fault, c.also);
    EXPECT_EQ(run.exit_status, 57) << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni) << c.name;
    const struct stat after = StatOf(dir / "d/a.ini");
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name << ": the mode and its set-id bits";
    if (c.also.empty() || c.fault.syscall != "pwritev") {
      EXPECT_EQ(Xattr(dir / "d/a.ini", "security.capability"), capability) << c.name;
    }
  }
}

// A reader's shared flock (flock -s, by any user who may read the file)
// holds a writing run off: the run says which lock, held by which process,
// and how long it waited.
TEST(OtherLocksTest, ReasonNamesTheLockAndItsHolder) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  // Held until the run is over, however long it took.
  HeldLock reader = HoldFlock(dir / "a.ini", LOCK_SH);
  ASSERT_GT(reader.pid, 0);
  std::string command = ReadFile("/proc/" + std::to_string(reader.pid) + "/comm");
  if (!command.empty() && command.back() == '\n') command.pop_back();
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"--lock-timeout=1", "a.ini", "p.pat"}, options);
  const pid_t holder = reader.pid;
  Release(reader);
  EXPECT_EQ(run.exit_status, 70);
  EXPECT_EQ(run.errors, "zoruzi: a.ini: locked by another program: a shared flock held by process " +
                            std::to_string(holder) + " (" + command +
                            "); gave up after 1 s (error 70)\n");
  EXPECT_EQ(ReadFile(dir / "a.ini"), kIni);
}

// ---- 12. The JSON report says what is on disk ------------------------------

// A failure after the switch leaves the new text in place: the report says
// the file was changed and written (and, with -b, names the backup), as the
// disk shows; one before the switch says nothing was written. A verb run that
// created its file keeps it once its text is in place.
TEST(JsonTest, FailureAfterTheSwitchSaysTheFileWasWritten) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const struct {
    const char* name;
    std::vector<std::string> args;
    Fault fault;
    bool written;
  } cases[] = {
      {"the directory flush after the switch", {"--json", "a.ini", "p.pat"}, {"fsync", 2, "EIO"},
       true},
      {"with -b, the directory flush after the switch",
       {"--json", "-b", "a.ini", "p.pat"}, {"fsync", 2, "EIO"}, true},
      {"the former file cannot be removed", {"--json", "a.ini", "p.pat"}, {"unlinkat", 1, "EIO"},
       true},
      {"the switch fails", {"--json", "a.ini", "p.pat"}, {"renameat2", 1, "EIO"}, false},
      {"--set creating its file, the directory flush after the switch",
       {"--json", "--set", "new.ini", "S", "k", "v"}, {"fsync", 2, "EIO"}, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "a.ini", kIni);
    WriteFile(dir / "p.pat", kPattern);
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunWithFault(c.args, options, c.fault);
    EXPECT_EQ(run.exit_status, 57) << c.name << run.errors;
    const nlohmann::json report = nlohmann::json::parse(run.console, nullptr, false);
    ASSERT_TRUE(report.is_object()) << c.name << run.console;
    EXPECT_EQ(report["changed"], c.written) << c.name;
    EXPECT_EQ(report["written"], c.written) << c.name;
    EXPECT_EQ(report["exit_status"], 57) << c.name;
    const bool verb = c.args[1] == "--set";
    const std::string ini = verb ? "new.ini" : "a.ini";
    EXPECT_EQ(FileExists(dir / ini), !verb || c.written) << c.name;
    if (!verb) {
      EXPECT_EQ(ReadFile(dir / ini), c.written ? kPatched : kIni) << c.name;
    }
    const bool backup = c.args[1] == "-b";
    EXPECT_EQ(report["backup"], backup ? nlohmann::json(ini + ".bak") : nlohmann::json())
        << c.name;
    EXPECT_EQ(FileExists(dir / "a.ini.bak"), backup) << c.name;
  }
}

// ---- 9. Another program's rename right after the switch --------------------

// Another program (mv, sed -i) renames its own file over the name right after
// the run's exchange: its file is the newest and stays under the name; the
// run removes only its temporary name (the former file) and says that its
// own text is not in place.
TEST(RacingRenameTest, FileRenamedOverTheNameAfterTheSwitchIsKept) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no run can be stopped";
  const std::string theirs = "[S]\nwritten by sed -i\n";
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
  RunOptions options;
  options.working_directory = dir.path();
  bool stopped = false;
  const RunResult run = RunStoppedAfter(
      {"a.ini", "p.pat"}, options, Fault{"renameat2", 1},
      [&] {
        WriteFile(dir / "theirs.tmp", theirs);
        EXPECT_EQ(::rename((dir / "theirs.tmp").c_str(), (dir / "a.ini").c_str()), 0);
      },
      &stopped);
  ASSERT_TRUE(stopped) << "the run was not stopped after its switch";
  EXPECT_EQ(run.exit_status, 70) << run.errors;
  EXPECT_EQ(run.console, ErrorReport(70));
  EXPECT_EQ(run.errors,
            "zoruzi: a.ini: replaced by another program just after this run's switch; its file "
            "is kept, this run's text is not in place (error 70)\n");
  EXPECT_EQ(ReadFile(dir / "a.ini"), theirs) << "the other program's file";
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.ini", "p.pat"}));
}

}  // namespace
}  // namespace zoruzi::testing
