// The file read is the file replaced, and nothing about it is lost: its
// identity (inode and links, owner, group, mode, ACL, extended attributes,
// flags) survives a run, a name swapped under a run is never written
// through, and the write-back fails safe where the directory, the disk or
// the console does not cooperate. Every case runs the real binary, as root
// and as an unprivileged user where that matters.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/file_flags.h"
#include "tests/support/record_lock.h"
#include "tests/support/syscall_faults.h"

namespace zoruzi::testing {
namespace {

const std::string kIni = "[S]\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";
const std::string kPattern = "[AddLine]\r\n[S]\r\nadded=1\r\n";
const std::string kPatched = "[S]\r\nadded=1\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";

// Everything about a file that a run must keep.
struct Facts {
  std::string bytes;
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::map<std::string, std::string> xattrs;  // the ACL is system.posix_acl_access
  std::optional<int> flags;
};

Facts FactsOf(const std::string& path) {
  Facts facts;
  facts.bytes = ReadFile(path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return facts;
  facts.inode = st.st_ino;
  facts.links = st.st_nlink;
  facts.owner = st.st_uid;
  facts.group = st.st_gid;
  facts.mode = st.st_mode;
  char names[4096];
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t got = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
    facts.xattrs[names + at] = std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  facts.flags = FlagsOf(path);
  return facts;
}

// Compares what must survive; the inode only where the file must be
// written in place (a replacement is a new inode carrying all the rest).
void ExpectSameIdentity(const Facts& before, const Facts& after, bool same_inode,
                        const std::string& name) {
  if (same_inode) {
    EXPECT_EQ(after.inode, before.inode) << name << ": the inode";
  }
  EXPECT_EQ(after.links, before.links) << name << ": the link count";
  EXPECT_EQ(after.owner, before.owner) << name << ": the owner";
  EXPECT_EQ(after.group, before.group) << name << ": the group";
  EXPECT_EQ(after.mode, before.mode) << name << ": the mode";
  EXPECT_EQ(after.xattrs, before.xattrs) << name << ": the ACL and extended attributes";
  EXPECT_EQ(after.flags, before.flags) << name << ": the file flags";
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access: version 2,
// then (tag, permissions, id) entries ordered by tag and id.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kNoId = 0xffffffff;

std::string AclBytes(const std::vector<AclEntry>& entries) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// rw for the owner and user 1000, r for the group, nothing for others: on a
// 0640 file the mode becomes 0660, its group bits showing the mask.
const std::string kUserAcl = AclBytes({{kUserObj, 6, kNoId},
                                       {kUser, 6, 1000},
                                       {kGroupObj, 4, kNoId},
                                       {kMask, 6, kNoId},
                                       {kOther, 0, kNoId}});

bool SetXattr(const std::string& path, const std::string& name, const std::string& value,
              std::string* why) {
  if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) return true;
  *why = "cannot set " + name + " here: " + std::strerror(errno);
  return false;
}

std::vector<std::string> Listing(const std::string& directory) { return ListDirectory(directory); }

// The usual layout: a directory d holding a.ini (kIni), owned by `owner`,
// and p.pat (kPattern) beside d, readable by all.
void Layout(const TempDir& dir, const User& owner, mode_t dir_mode = 0755) {
  ::mkdir((dir / "d").c_str(), dir_mode);
  ::chmod((dir / "d").c_str(), dir_mode);
  WriteFile(dir / "d/a.ini", kIni);
  ::chmod((dir / "d/a.ini").c_str(), 0644);
  WriteFile(dir / "p.pat", kPattern);
  ::chmod((dir / "p.pat").c_str(), 0644);
  if (owner.uid >= 0) {
    EXPECT_EQ(::chown((dir / "d").c_str(), owner.uid, owner.gid), 0);
    EXPECT_EQ(::chown((dir / "d/a.ini").c_str(), owner.uid, owner.gid), 0);
  }
}

struct IdentityCase {
  std::string name;
  // Prepares the directory; false (with the reason) skips the case.
  std::function<bool(const TempDir&, const User&, std::string* why)> setup;
  bool unprivileged;  // run as the unprivileged user
  bool in_place;      // the file must keep its inode
  int group = -1;     // the group to run in, -1 for the user's own
  bool replaced = false;  // the file must be a new inode (renamed into place)
  std::string pattern = kPattern;
  std::string patched = kPatched;  // what the file must hold after the run
};

// Deletes a line: the file written shrinks.
const std::string kDeletePattern = "[DeleteLine]\r\n[S]\r\nkey=1\r\n";
const std::string kDeleted = "[S]\r\n\r\n[T]\r\nt=2\r\n";

constexpr gid_t kStaff = 50;

std::vector<IdentityCase> IdentityCases() {
  return {
      {"an ACL granting another user write",
       [](const TempDir& dir, const User&, std::string* why) {
         Layout(dir, {});
         ::chmod((dir / "d/a.ini").c_str(), 0640);
         return SetXattr(dir / "d/a.ini", "system.posix_acl_access", kUserAcl, why);
       },
       false, false},
      {"user and trusted attributes and a file capability",
       [](const TempDir& dir, const User&, std::string* why) {
         Layout(dir, {});
         // Version 2 capability: effective, permitted CAP_NET_BIND_SERVICE.
         std::string capability(20, '\0');
         capability[0] = 1;     // effective
         capability[3] = 2;     // revision 2
         capability[5] = 0x04;  // bit 10 of the permitted set
         return SetXattr(dir / "d/a.ini", "user.origin", "deploy 42", why) &&
                SetXattr(dir / "d/a.ini", "trusted.owner", "ops", why) &&
                SetXattr(dir / "d/a.ini", "security.capability", capability, why);
       },
       false, false},
      {"file flags: synchronous, no dump, no atime",
       [](const TempDir& dir, const User&, std::string* why) {
         Layout(dir, {});
         const std::optional<int> flags = FlagsOf(dir / "d/a.ini");
         if (!flags ||
             !SetFlags(dir / "d/a.ini", *flags | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL)) {
           *why = "the file system has no file flags";
           return false;
         }
         return true;
       },
       false, false},
      {"an extended attribute with an empty value",
       [](const TempDir& dir, const User&, std::string* why) {
         Layout(dir, {});
         return SetXattr(dir / "d/a.ini", "user.empty", "", why);
       },
       false, false, -1, true},
      {"no ACL, in a directory whose default ACL new files inherit",
       [](const TempDir& dir, const User&, std::string* why) {
         Layout(dir, {});
         return SetXattr(dir / "d", "system.posix_acl_default", kUserAcl, why);
       },
       false, false},
      {"set-user-id and set-group-id bits",
       [](const TempDir& dir, const User&, std::string*) {
         Layout(dir, {});
         ::chmod((dir / "d/a.ini").c_str(), 06754);
         return true;
       },
       false, false},
      {"a second hard link",
       [](const TempDir& dir, const User&, std::string*) {
         Layout(dir, {});
         return ::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()) == 0;
       },
       false, true},
      {"a second hard link, and a line deleted: the file is cut shorter",
       [](const TempDir& dir, const User&, std::string*) {
         Layout(dir, {});
         return ::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()) == 0;
       },
       false, true, -1, false, kDeletePattern, kDeleted},
      {"another user's file, patched by root: renamed into place, the owner kept",
       [](const TempDir& dir, const User&, std::string*) {
         Layout(dir, User{1000, static_cast<int>(kStaff)});
         return ::chown((dir / "d").c_str(), 0, 0) == 0;
       },
       false, false, -1, true},
      {"another user's file, patched by a member of its group",
       [](const TempDir& dir, const User&, std::string*) {
         Layout(dir, User{1000, static_cast<int>(kStaff)}, 0775);
         EXPECT_EQ(::chown((dir / "d").c_str(), 0, kStaff), 0);
         ::chmod((dir / "d/a.ini").c_str(), 0664);
         return true;
       },
       true, true, static_cast<int>(kStaff)},
      {"the user's own file, in a group the user is not in",
       [](const TempDir& dir, const User& user, std::string*) {
         Layout(dir, user);
         EXPECT_EQ(::chown((dir / "d/a.ini").c_str(), user.uid, kStaff), 0);
         ::chmod((dir / "d/a.ini").c_str(), 0664);
         return true;
       },
       true, true},
      {"the user's own file with an ACL and an attribute",
       [](const TempDir& dir, const User& user, std::string* why) {
         Layout(dir, user);
         ::chmod((dir / "d/a.ini").c_str(), 0640);
         return SetXattr(dir / "d/a.ini", "system.posix_acl_access", kUserAcl, why) &&
                SetXattr(dir / "d/a.ini", "user.note", "mine", why);
       },
       true, false},
      {"the user's own file in a directory it may not write",
       [](const TempDir& dir, const User& user, std::string*) {
         Layout(dir, user, 0555);
         return true;
       },
       true, true},
      // The walk cannot open the directory for reading, to flush it through
      // that descriptor: it is replaced all the same, the flush left out.
      {"the user's own file in a directory it may write but not list",
       [](const TempDir& dir, const User& user, std::string*) {
         Layout(dir, user, 0333);
         return true;
       },
       true, false, -1, true},
  };
}

TEST(IdentityTest, EveryRunKeepsTheFileWhatItWas) {
  const User user = UnprivilegedUser();
  const bool can_drop = CanRunAs(user);
  for (const IdentityCase& c : IdentityCases()) {
    if (c.unprivileged && (!can_drop || user.uid < 0)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no unprivileged user to run as\n";
      continue;
    }
    TempDir dir;
    std::string why;
    if (!c.setup(dir, user, &why)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
      continue;
    }
    WriteFile(dir / "p.pat", c.pattern);
    const Facts before = FactsOf(dir / "d/a.ini");
    const std::vector<std::string> listing = Listing(dir / "d");
    RunOptions options;
    options.working_directory = dir.path();
    if (c.unprivileged) {
      options.uid = user.uid;
      options.gid = c.group >= 0 ? c.group : user.gid;
    }
    const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, 0) << c.name << run.console << run.errors;
    EXPECT_EQ(run.errors, "") << c.name;
    const Facts after = FactsOf(dir / "d/a.ini");
    EXPECT_EQ(after.bytes, c.patched) << c.name;
    ExpectSameIdentity(before, after, c.in_place, c.name);
    if (c.replaced) {
      EXPECT_NE(after.inode, before.inode) << c.name << ": renamed into place, not written in it";
    }
    if (FileExists(dir / "d/b.ini")) {
      const Facts other = FactsOf(dir / "d/b.ini");
      EXPECT_EQ(other.inode, after.inode) << c.name << ": the other name is still the file";
      EXPECT_EQ(other.bytes, c.patched) << c.name << ": the other name holds the new text";
    }
    EXPECT_EQ(Listing(dir / "d"), listing) << c.name << ": no file added or left behind";
  }
}

// A file bind-mounted over another, as a container receives its
// configuration: no rename can replace it, so it is written in place.
TEST(IdentityTest, BindMountedFileIsWrittenInPlace) {
  TempDir dir;
  Layout(dir, {});
  WriteFile(dir / "source.ini", kIni);
  if (::mount((dir / "source.ini").c_str(), (dir / "d/a.ini").c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  const Facts before = FactsOf(dir / "d/a.ini");
  const std::vector<std::string> listing = Listing(dir / "d");
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
  const Facts after = FactsOf(dir / "d/a.ini");
  const std::vector<std::string> listing_after = Listing(dir / "d");
  ::umount2((dir / "d/a.ini").c_str(), MNT_DETACH);
  EXPECT_EQ(run.exit_status, 0) << run.console << run.errors;
  EXPECT_EQ(after.bytes, kPatched);
  ExpectSameIdentity(before, after, true, "bind mount");
  EXPECT_EQ(ReadFile(dir / "source.ini"), kPatched) << "the mounted file itself was written";
  EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni) << "the file under the mount is not touched";
  EXPECT_EQ(listing_after, listing);
}

// An append-only directory takes a new file but neither renames nor removes
// it: the file is written in place and nothing is left behind.
TEST(IdentityTest, AppendOnlyDirectoryIsWrittenInPlace) {
  TempDir dir;
  Layout(dir, {});
  const std::optional<int> flags = FlagsOf(dir / "d");
  if (!flags || !SetFlags(dir / "d", *flags | FS_APPEND_FL)) {
    GTEST_SKIP() << "cannot make a directory append-only here";
  }
  const Facts before = FactsOf(dir / "d/a.ini");
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
  const std::vector<std::string> listing = Listing(dir / "d");
  SetFlags(dir / "d", *flags);
  EXPECT_EQ(run.exit_status, 0) << run.console << run.errors;
  EXPECT_EQ(run.errors, "");
  const Facts after = FactsOf(dir / "d/a.ini");
  EXPECT_EQ(after.bytes, kPatched);
  ExpectSameIdentity(before, after, true, "append-only directory");
  EXPECT_EQ(listing, (std::vector<std::string>{"a.ini"}));
}

// Names up to NAME_MAX are patched: the hidden temporary name is cut to fit.
TEST(IdentityTest, LongestNamesArePatched) {
  std::string accented;
  while (accented.size() + 2 <= 251) accented += "\xc3\xa9";  // é, two bytes each
  for (const std::string& name : {std::string(238, 'n') + ".ini", std::string(246, 'n') + ".ini",
                                  std::string(251, 'n') + ".ini", accented + ".ini"}) {
    TempDir dir;
    WriteFile(dir / name, kIni);
    WriteFile(dir / "p.pat", kPattern);
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({name, "p.pat"}, options);
    const std::string what =
        std::string("a name of ").append(std::to_string(name.size())) + " bytes";
    EXPECT_EQ(run.exit_status, 0) << what << run.console << run.errors;
    EXPECT_EQ(ReadFile(dir / name), kPatched) << what;
    std::vector<std::string> expected = {name, "p.pat"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDirectory(dir.path()), expected) << what << ": nothing left behind";
  }
}

// Runs `action` in a child process as `user`; returns whether it succeeded.
bool RunAs(const User& user, const std::function<bool()>& action) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (user.gid >= 0 && ::setgid(user.gid) != 0) ::_exit(2);
    if (user.uid >= 0 && ::setuid(user.uid) != 0) ::_exit(2);
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A name swapped while a run (as root) waits for its write lock, the file
// read: another program's read lock holds it there.
struct SwapCase {
  std::string name;
  std::string ini;  // the INI file's name as given
  // Swaps the name, as the unprivileged owner of the directory.
  std::function<bool(const TempDir&)> swap;
  int status;
  // What the directory must hold afterwards.
  std::function<void(const TempDir&, const std::string& name)> check;
};

// It has the section the pattern adds to: a run that wrote it would change it.
const std::string kSecret = "[S]\r\nroot only\r\n";
const std::string kOtherEdit = "[S]\r\nedited=by another tool\r\n";

std::vector<SwapCase> SwapCases() {
  const auto renamed_away = [](const TempDir& dir) {
    return ::rename((dir / "d/a.ini").c_str(), (dir / "d/old.ini").c_str()) == 0;
  };
  return {
      {"the name becomes a link to a root-only file", "d/a.ini",
       [renamed_away](const TempDir& dir) {
         return renamed_away(dir) &&
                ::symlink((dir / "vault/secret").c_str(), (dir / "d/a.ini").c_str()) == 0;
       },
       70,
       [](const TempDir& dir, const std::string& name) {
         struct stat st {};
         EXPECT_EQ(::lstat((dir / "d/a.ini").c_str(), &st), 0) << name;
         EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << ": the link stays";
         EXPECT_EQ(ReadFile(dir / "d/old.ini"), kIni) << name;
         EXPECT_EQ(Listing(dir / "d"), (std::vector<std::string>{"a.ini", "old.ini"})) << name;
       }},
      {"another program puts its edit in place", "d/a.ini",
       [](const TempDir& dir) {
         WriteFile(dir / "d/new.ini", kOtherEdit);
         return ::rename((dir / "d/new.ini").c_str(), (dir / "d/a.ini").c_str()) == 0;
       },
       70,
       [](const TempDir& dir, const std::string& name) {
         EXPECT_EQ(ReadFile(dir / "d/a.ini"), kOtherEdit) << name << ": the other edit is kept";
         EXPECT_EQ(Listing(dir / "d"), (std::vector<std::string>{"a.ini"})) << name;
       }},
      {"a FIFO takes the name", "d/a.ini",
       [renamed_away](const TempDir& dir) {
         return renamed_away(dir) && ::mkfifo((dir / "d/a.ini").c_str(), 0644) == 0;
       },
       70,
       [](const TempDir& dir, const std::string& name) {
         struct stat st {};
         EXPECT_EQ(::lstat((dir / "d/a.ini").c_str(), &st), 0) << name;
         EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name << ": still a FIFO";
         EXPECT_EQ(ReadFile(dir / "d/old.ini"), kIni) << name;
       }},
      {"a deploy link flipped to the next release", "d/current",
       [](const TempDir& dir) {
         return ::symlink("rel2/a.ini", (dir / "d/next").c_str()) == 0 &&
                ::rename((dir / "d/next").c_str(), (dir / "d/current").c_str()) == 0;
       },
       0,
       [](const TempDir& dir, const std::string& name) {
         EXPECT_EQ(ReadFile(dir / "d/rel1/a.ini"), kPatched) << name << ": the file read";
         EXPECT_EQ(ReadFile(dir / "d/rel2/a.ini"), kOtherEdit) << name << ": not written";
         char target[64] = {};
         EXPECT_GT(::readlink((dir / "d/current").c_str(), target, sizeof target - 1), 0);
         EXPECT_STREQ(target, "rel2/a.ini") << name;
       }},
  };
}

// The directory a racer owns (d, holding a.ini and, for the deploy case,
// two releases behind the link d/current) and a root-only file beside it.
void RaceLayout(const TempDir& dir, const User& racer) {
  Layout(dir, racer);
  ::mkdir((dir / "vault").c_str(), 0700);
  WriteFile(dir / "vault/secret", kSecret);
  ::chmod((dir / "vault/secret").c_str(), 0600);
  for (const std::string release : {"rel1", "rel2"}) {
    ::mkdir((dir / ("d/" + release)).c_str(), 0755);
    EXPECT_EQ(::chown((dir / ("d/" + release)).c_str(), racer.uid, racer.gid), 0);
  }
  WriteFile(dir / "d/rel1/a.ini", kIni);
  WriteFile(dir / "d/rel2/a.ini", kOtherEdit);
  EXPECT_EQ(::symlink("rel1/a.ini", (dir / "d/current").c_str()), 0);
}

TEST(RaceTest, NameSwappedDuringTheRunIsNeverWrittenThrough) {
  const User racer = UnprivilegedUser();
  if (racer.uid < 0) GTEST_SKIP() << "needs root, to run as root against an unprivileged racer";
  for (const SwapCase& c : SwapCases()) {
    TempDir dir;
    RaceLayout(dir, racer);
    if (c.ini != "d/current") {
      ::unlink((dir / "d/current").c_str());
      ::unlink((dir / "d/rel1/a.ini").c_str());
      ::unlink((dir / "d/rel2/a.ini").c_str());
      ::rmdir((dir / "d/rel1").c_str());
      ::rmdir((dir / "d/rel2").c_str());
    }
    HeldLock held = HoldReadLock(dir / (c.ini == "d/current" ? "d/rel1/a.ini" : c.ini));
    ASSERT_GT(held.pid, 0) << c.name;
    RunOptions options;
    options.working_directory = dir.path();
    const StartedRun pid = StartBinary({c.ini, "p.pat"}, options);
    // The run has read the INI file once it waits for its write lock.
    EXPECT_TRUE(WaitForLockWaiter(dir / (c.ini == "d/current" ? "d/rel1/a.ini" : c.ini), "WRITE",
                                  static_cast<pid_t>(pid.process)))
        << c.name << ": the run never asked for its write lock";
    EXPECT_TRUE(RunAs(racer, [&] { return c.swap(dir); })) << c.name << ": the swap";
    Release(held);
    const RunResult run = WaitBinary(pid);
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_EQ(ReadFile(dir / "vault/secret"), kSecret) << c.name << ": the root-only file";
    c.check(dir, c.name);
  }
}

// A link planted by another user is followed only to what that user owns:
// to a root-only file it is refused, to the user's own file it is followed.
TEST(RaceTest, LinkOwnedByAnotherUserLeadsOnlyToItsOwnFiles) {
  const User racer = UnprivilegedUser();
  if (racer.uid < 0) GTEST_SKIP() << "needs root, to run as root against an unprivileged racer";
  TempDir dir;
  RaceLayout(dir, racer);
  RunOptions options;
  options.working_directory = dir.path();
  ASSERT_TRUE(RunAs(racer, [&] {
    return ::symlink((dir / "vault/secret").c_str(), (dir / "d/evil.ini").c_str()) == 0;
  }));
  const RunResult refused = RunBinary({"d/evil.ini", "p.pat"}, options);
  EXPECT_EQ(refused.exit_status, 75);
  EXPECT_EQ(refused.console, ErrorReport(75));
  EXPECT_NE(refused.errors.find("d/evil.ini: a link owned by another user"), std::string::npos)
      << refused.errors;
  EXPECT_EQ(ReadFile(dir / "vault/secret"), kSecret);
  ASSERT_TRUE(RunAs(racer, [&] { return ::symlink("a.ini", (dir / "d/own.ini").c_str()) == 0; }));
  EXPECT_EQ(RunBinary({"d/own.ini", "p.pat"}, options).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "d/a.ini"), kPatched);
}

// In a directory others may write, another user replaces the temporary
// file, written and checked, in the last instant before the switch (the run
// stands stopped right after the call before it): what is switched in must
// be the file written, or nothing is.
TEST(RaceTest, TemporaryFileReplacedBeforeTheSwitchIsNeverSwitchedIn) {
  const User racer = UnprivilegedUser();
  if (racer.uid < 0) GTEST_SKIP() << "needs root, to run as root against an unprivileged racer";
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no run can be stopped";
  const std::string attack = "[S]\r\nattacker=1\r\n";
  RunOptions options;
  const TempDir recorded;
  Layout(recorded, {}, 0777);
  options.working_directory = recorded.path();
  std::optional<Syscall> last;
  for (const Syscall& call : TraceRun({"d/a.ini", "p.pat"}, options)) {
    if (call.name == "renameat2") break;
    last = call;
  }
  ASSERT_TRUE(last) << "no switch in the recorded run";
  const TempDir dir;
  Layout(dir, {}, 0777);
  options.working_directory = dir.path();
  bool stopped = false;
  const RunResult run = RunStoppedAfter(
      {"d/a.ini", "p.pat"}, options, Fault{last->name, last->occurrence},
      [&] {
        EXPECT_TRUE(RunAs(racer, [&] {
          for (const std::string& name : ListDirectory(dir / "d")) {
            if (name.rfind(".a.ini.zoruzi-", 0) != 0) continue;
            const int fd = ::open((dir / "d/.evil").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, attack.data(), attack.size()) < 0) return false;
            ::close(fd);
            return ::rename((dir / "d/.evil").c_str(), (dir / ("d/" + name)).c_str()) == 0;
          }
          return false;
        })) << "the racer's swap of the temporary file";
      },
      &stopped);
  ASSERT_TRUE(stopped) << "the run was not stopped before the switch";
  EXPECT_EQ(run.exit_status, 70);
  EXPECT_EQ(run.errors,
            "zoruzi: d/a.ini: replaced by another program during the run; nothing written "
            "(error 70)\n");
  EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni) << "neither the racer's text nor the new one";
  EXPECT_EQ(Listing(dir / "d"), (std::vector<std::string>{"a.ini"}));
}

// The racer's two moves, as the unprivileged owner of d: a fresh copy of
// the file under the name, or a link to the root-only file in its place.
void PutFreshFile(const TempDir& dir) {
  const std::string file = dir / "d/.file";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, kIni.data(), kIni.size());
    ::close(fd);
  }
  ::rename(file.c_str(), (dir / "d/a.ini").c_str());
}

void PutLinkToSecret(const TempDir& dir) {
  const std::string link = dir / "d/.link";
  (void)!::symlink((dir / "vault/secret").c_str(), link.c_str());
  ::rename(link.c_str(), (dir / "d/a.ini").c_str());
}

// Starts an unprivileged racer that swaps d/a.ini for a link to the
// root-only file and back, as fast as it can, until killed.
pid_t StartRacer(const TempDir& dir, const User& racer) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgid(racer.gid) != 0 || ::setuid(racer.uid) != 0) ::_exit(2);
  for (;;) {
    PutFreshFile(dir);
    PutLinkToSecret(dir);
  }
}

// Root runs patch d/a.ini while an unprivileged racer swaps the name for a
// link to a root-only file and back: none may write the root-only file.
// A racer at full speed races every step of a run, at no step in
// particular; a racer that makes its move right after a chosen call of the
// run, each call of a recorded run in turn, races every step for certain.
TEST(RaceTest, RacingAttackerNeverHijacksARootRun) {
  const User racer = UnprivilegedUser();
  if (racer.uid < 0) GTEST_SKIP() << "needs root, to run as root against an unprivileged racer";
  const auto report = [](const std::string& what, const std::map<int, int>& statuses,
                         int hijacked) {
    std::cout << what << ":";
    for (const auto& [status, count] : statuses) std::cout << " " << count << " x status " << status;
    std::cout << ", " << hijacked << " hijacked\n";
  };
  RunOptions options;
  if (StracePath().empty()) {
    std::cout << "[ SKIPPED  ] the racer at each call: strace is not installed\n";
  } else {
    TempDir recorded;
    RaceLayout(recorded, racer);
    options.working_directory = recorded.path();
    const std::vector<Syscall> calls = CallsFrom(TraceRun({"d/a.ini", "p.pat"}, options), "a.ini");
    ASSERT_FALSE(calls.empty());
    for (const bool link : {true, false}) {
      const std::string what = std::string("racer putting ") +
                               (link ? "a link to the root-only file" : "a fresh file") +
                               " after each of " + std::to_string(calls.size()) + " calls";
      std::map<int, int> statuses;
      int hijacked = 0;
      int stopped = 0;
      for (const Syscall& call : calls) {
        TempDir dir;
        RaceLayout(dir, racer);
        options.working_directory = dir.path();
        bool was_stopped = false;
        const RunResult run = RunStoppedAfter(
            {"d/a.ini", "p.pat"}, options, Fault{call.name, call.occurrence},
            [&] { RunAs(racer, [&] { link ? PutLinkToSecret(dir) : PutFreshFile(dir); return true; }); },
            &was_stopped);
        stopped += was_stopped ? 1 : 0;
        ++statuses[run.exit_status];
        if (ReadFile(dir / "vault/secret") != kSecret) ++hijacked;
      }
      report(what, statuses, hijacked);
      EXPECT_EQ(hijacked, 0) << what << ": runs that wrote the root-only file";
      EXPECT_GT(stopped, static_cast<int>(calls.size()) / 2) << what << ": runs stopped for the racer";
      EXPECT_GT(statuses[0], 0) << what << ": runs raced after the switch patch the real file";
      EXPECT_GT(statuses[70], 0) << what << ": runs raced mid-way see the swap";
    }
  }
  // ZORUZI_RACE_RUNS sets a longer trial by hand (the CI keeps 300).
  const char* asked = std::getenv("ZORUZI_RACE_RUNS");
  const int runs = asked != nullptr ? std::atoi(asked) : 300;
  TempDir dir;
  RaceLayout(dir, racer);
  struct stat secret_before {};
  ASSERT_EQ(::stat((dir / "vault/secret").c_str(), &secret_before), 0);
  const pid_t pid = StartRacer(dir, racer);
  options.working_directory = dir.path();
  std::map<int, int> statuses;
  int hijacked = 0;
  for (int run = 0; run < runs; ++run) {
    ++statuses[RunBinary({"d/a.ini", "p.pat"}, options).exit_status];
    if (ReadFile(dir / "vault/secret") != kSecret) {
      ++hijacked;
      WriteFile(dir / "vault/secret", kSecret);
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  struct stat secret_after {};
  ASSERT_EQ(::stat((dir / "vault/secret").c_str(), &secret_after), 0);
  const std::string what = std::to_string(runs) + " runs against a racer at full speed";
  report(what, statuses, hijacked);
  EXPECT_EQ(hijacked, 0) << what << ": runs that wrote the root-only file";
  EXPECT_EQ(secret_after.st_ino, secret_before.st_ino) << what;
}

// A report that cannot be printed is said on stderr and gives status 3: the
// file was written, once; a failed run keeps its own status, and a run that
// wrote nothing ends with 57.
TEST(ConsoleTest, LostReportIsNotSuccess) {
  const struct {
    const char* name;
    Console console;
  } cases[] = {{"standard output closed", Console::kClosed},
               {"standard output full", Console::kFull},
               {"reader gone", Console::kBrokenPipe}};
  for (const auto& c : cases) {
    TempDir dir;
    Layout(dir, {});
    RunOptions options;
    options.working_directory = dir.path();
    options.console = c.console;
    const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
    EXPECT_EQ(run.signal, 0) << c.name << ": a closed pipe is not death";
    EXPECT_EQ(run.exit_status, 3) << c.name;
    EXPECT_EQ(run.errors, "zoruzi: the report could not be written to standard output\n") << c.name;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kPatched) << c.name << ": written exactly once";
    EXPECT_EQ(Listing(dir / "d"), (std::vector<std::string>{"a.ini"})) << c.name;

    const RunResult failed = RunBinary({"d/a.ini", "missing.pat"}, options);
    EXPECT_EQ(failed.exit_status, 53) << c.name << ": a failure keeps its status";
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kPatched) << c.name;

    // A run that writes nothing must not say (3) that it wrote: its console
    // failed it, as a device does.
    const RunResult dry = RunBinary({"-n", "d/a.ini", "p.pat"}, options);
    EXPECT_EQ(dry.exit_status, 57) << c.name << ": a dry run";
    EXPECT_EQ(dry.errors, "zoruzi: the report could not be written to standard output\n")
        << c.name << ": a dry run";
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kPatched) << c.name << ": a dry run writes nothing";
  }
}

// The holder lets go only once the run has said that it waits (and its
// blocked request is in /proc/locks), and not before 1.8 s: the run must
// have waited the whole time, however slowly it started.
TEST(LockTest, RunWaitsForAnotherProgramsRecordLockAndSaysSo) {
  TempDir dir;
  Layout(dir, {});
  HeldLock holder = HoldRecordLock(dir / "d/a.ini");
  ASSERT_GT(holder.pid, 0);
  RunOptions options;
  options.working_directory = dir.path();
  const auto started = std::chrono::steady_clock::now();
  bool blocked = false;
  options.on_errors = [&](const std::string& errors) {
    if (holder.pid < 0 || errors.find("waiting for another program") == std::string::npos) return;
    blocked = WaitForLockWaiter(dir / "d/a.ini");
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1800));
    Release(holder);
  };
  const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(holder.pid, -1) << "the run said it waited while the holder held the lock";
  EXPECT_TRUE(blocked) << "the run's request was seen waiting";
  EXPECT_EQ(run.exit_status, 0) << run.console;
  EXPECT_EQ(run.errors, "zoruzi: d/a.ini: waiting for another program that has the file locked\n");
  EXPECT_GE(waited, std::chrono::milliseconds(1500)) << "the run waited for the holder";
  EXPECT_EQ(ReadFile(dir / "d/a.ini"), kPatched);
}

// A holder that keeps the lock past --lock-timeout makes the run give up
// with 70, the file untouched; 0 gives up at once. The holder lets go only
// after both runs.
TEST(LockTest, LockHeldPastTheTimeoutGivesUpWith70) {
  TempDir dir;
  Layout(dir, {});
  HeldLock holder = HoldRecordLock(dir / "d/a.ini");
  ASSERT_GT(holder.pid, 0);
  RunOptions options;
  options.working_directory = dir.path();
  for (const int timeout : {0, 1}) {
    const std::string what = "--lock-timeout=" + std::to_string(timeout);
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = RunBinary({what, "d/a.ini", "p.pat"}, options);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exit_status, 70) << what;
    EXPECT_EQ(run.console, ErrorReport(70)) << what;
    // The reason names the lock and who holds it, as /proc/locks shows it.
    std::string command = ReadFile("/proc/" + std::to_string(holder.pid) + "/comm");
    if (!command.empty() && command.back() == '\n') command.pop_back();
    std::string cause = "locked by another program: a write record lock held by process " +
                        std::to_string(holder.pid) + " (" + command + ")";
    if (timeout != 0) cause += "; gave up after " + std::to_string(timeout) + " s";
    EXPECT_EQ(run.errors, "zoruzi: d/a.ini: " + cause + " (error 70)\n") << what;
    EXPECT_GE(waited, std::chrono::seconds(timeout)) << what;
    EXPECT_LT(waited, std::chrono::seconds(timeout) + std::chrono::milliseconds(900)) << what;
    EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni) << what;
    EXPECT_EQ(Listing(dir / "d"), (std::vector<std::string>{"a.ini"})) << what;
  }
}

// A pattern that never ends stops being read at its first line over the
// limit: the run ends, and with it the INI file's lock.
TEST(LockTest, EndlessPatternCannotHoldTheLock) {
  TempDir dir;
  Layout(dir, {});
  ASSERT_EQ(::mkfifo((dir / "p.fifo").c_str(), 0644), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open((dir / "p.fifo").c_str(), O_WRONLY);
    const std::string lines = Lines(1000, "x");
    while (fd >= 0 && ::write(fd, lines.data(), lines.size()) > 0) {
    }
    ::_exit(0);
  }
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"d/a.ini", "p.fifo"}, options);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.console, kPatternLimitReport);
  EXPECT_EQ(ReadFile(dir / "d/a.ini"), kIni);
  EXPECT_EQ(RunBinary({"d/a.ini", "p.pat"}, options).exit_status, 0) << "the lock is free";
}

// Written in place (the file has a second link), a write that cannot fit
// fails before any old byte is overwritten.
TEST(InPlaceTest, FileSizeLimitIsMetBeforeAnyByteIsOverwritten) {
  TempDir dir;
  Layout(dir, {});
  ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0);
  const Facts before = FactsOf(dir / "d/a.ini");
  RunOptions options;
  options.working_directory = dir.path();
  options.file_size_limit = static_cast<long>(kIni.size()) + 2;
  const RunResult run = RunBinary({"d/a.ini", "p.pat"}, options);
  EXPECT_EQ(run.exit_status, 61);
  EXPECT_EQ(run.console, ErrorReport(61));
  const Facts after = FactsOf(dir / "d/a.ini");
  EXPECT_EQ(after.bytes, kIni);
  ExpectSameIdentity(before, after, true, "file-size limit");
  EXPECT_EQ(ReadFile(dir / "d/b.ini"), kIni);
  EXPECT_EQ(Listing(dir / "d"), (std::vector<std::string>{"a.ini", "b.ini"}));
}

TEST(InPlaceTest, FullDiskIsMetBeforeAnyByteIsOverwritten) {
  TempDir dir;
  Layout(dir, {});
  const std::string mount_point = dir / "small";
  ::mkdir(mount_point.c_str(), 0755);
  // Written only by its owner (tmpfs makes its root 1777 by default): a
  // second link in a directory others may write is refused as planted.
  if (::mount("zoruzi-test", mount_point.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  // An INI file of whole pages, so that one more line needs one more page,
  // on a file system with no page left.
  std::string ini = "[S]\r\n" + Lines(400, std::string(78, 'v'));
  ini += std::string(40960 - ini.size() - 2, 'w') + "\r\n";
  WriteFile(mount_point + "/a.ini", ini);
  EXPECT_EQ(::link((mount_point + "/a.ini").c_str(), (mount_point + "/b.ini").c_str()), 0);
  {
    const int fd = ::open((mount_point + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  const Facts before = FactsOf(mount_point + "/a.ini");
  RunOptions options;
  options.working_directory = dir.path();
  const RunResult run = RunBinary({"small/a.ini", "p.pat"}, options);
  const Facts after = FactsOf(mount_point + "/a.ini");
  const std::vector<std::string> listing = Listing(mount_point);
  const std::string other = ReadFile(mount_point + "/b.ini");
  ::umount2(mount_point.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exit_status, 61) << run.console << run.errors;
  EXPECT_EQ(run.console, ErrorReport(61));
  EXPECT_EQ(after.bytes, ini) << "the former bytes, all of them";
  ExpectSameIdentity(before, after, true, "full disk");
  EXPECT_EQ(other, ini);
  EXPECT_EQ(listing, (std::vector<std::string>{"a.ini", "b.ini", "filler"}));
}

// The backup costs no copy where the file is replaced: it is the file read,
// under the backup's name. Where the file is written in place (a second
// link), the backup must be a copy, or it would be overwritten too.
TEST(BackupTest, LinkWhereReplacedCopyWhereWrittenInPlace) {
  for (const bool linked : {false, true}) {
    const std::string what = linked ? "written in place" : "replaced";
    TempDir dir;
    Layout(dir, {});
    ::chmod((dir / "d/a.ini").c_str(), 0640);
    if (linked) {
      ASSERT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0);
    }
    const Facts before = FactsOf(dir / "d/a.ini");
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult run = RunBinary({"--backup", "d/a.ini", "p.pat"}, options);
    EXPECT_EQ(run.exit_status, 0) << what << run.errors;
    const Facts after = FactsOf(dir / "d/a.ini");
    const Facts backup = FactsOf(dir / "d/a.ini.bak");
    EXPECT_EQ(after.bytes, kPatched) << what;
    EXPECT_EQ(backup.bytes, kIni) << what;
    EXPECT_EQ(backup.mode, before.mode) << what;
    EXPECT_EQ(backup.owner, before.owner) << what;
    if (linked) {
      EXPECT_EQ(after.inode, before.inode) << what;
      EXPECT_NE(backup.inode, before.inode) << what << ": a copy";
      EXPECT_EQ(ReadFile(dir / "d/b.ini"), kPatched) << what;
    } else {
      EXPECT_EQ(backup.inode, before.inode) << what << ": the file read itself";
      EXPECT_EQ(backup.links, 1u) << what;
    }
    std::vector<std::string> expected = {"a.ini", "a.ini.bak"};
    if (linked) expected.push_back("b.ini");
    EXPECT_EQ(Listing(dir / "d"), expected) << what;
  }
}

// One system call of the write made to fail as a file system, a device or
// the kernel can make it fail: the run ends as the user is told, and the
// INI file holds its old or its new bytes. The call is found in a recorded
// run of the same files (tests/support/syscall_faults.h).
struct InjectedCase {
  std::string name;
  std::vector<std::string> args;
  // The call to fail, found in the recorded run's calls.
  std::function<std::optional<Fault>(const std::vector<Syscall>&)> pick;
  std::string error;  // the errno it fails with
  int status;
  std::string errors;  // the whole of standard error
  std::string ini;     // d/a.ini's bytes after the run
  std::vector<std::string> listing;  // what d holds after it; ".a.ini.zoruzi-*" for a temporary file
  std::string backup = std::string();  // d/a.ini.bak's bytes, when it must be there
  std::vector<std::string> also = {};  // strace expressions for further failed calls (the recorded run meets them too)
  std::function<void(const TempDir&)> more = nullptr;  // prepares the file further
};

// The first call named `name` after the first call named `after`.
std::optional<Fault> CallAfter(const std::vector<Syscall>& calls, const std::string& after,
                               const std::string& name) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == after) return CallOf(calls, name, {}, i + 1);
  }
  return std::nullopt;
}

// A reason or a listing with the run's own names (its directory, the random
// part of a temporary file's name) put as placeholders: DIR and *.
// Built front to back: GCC 12 takes a replace in place for an overlapping
// copy (-Wrestrict) under Debian's hardening flags.
std::string Placeheld(const std::string& text, const std::string& dir) {
  static const std::string kTag = ".zoruzi-";
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at_dir = text.find(dir, from);
    const std::size_t at_tag = text.find(kTag, from);
    const std::size_t at = std::min(at_dir, at_tag);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    if (at == at_dir) {
      out.append("DIR");
      from = at + dir.size();
    } else {
      out.append(kTag).append("*");
      from = std::min(text.size(), at + kTag.size() + 6);
    }
  }
  if (from < text.size()) out.append(text, from, std::string::npos);
  return out;
}

void SetNoDump(const TempDir& dir) {
  const std::optional<int> flags = FlagsOf(dir / "d/a.ini");
  if (flags) SetFlags(dir / "d/a.ini", *flags | FS_NODUMP_FL);
}

// A second name for the file, so that it is written in place.
void SecondLink(const TempDir& dir) {
  EXPECT_EQ(::link((dir / "d/a.ini").c_str(), (dir / "d/b.ini").c_str()), 0);
}

const std::string kOlderBackup = "[S]\r\nkey=0\r\n";

// A backup from an earlier run, which a failed run must leave as it was.
void OlderBackup(const TempDir& dir) {
  WriteFile(dir / "d/a.ini.bak", kOlderBackup);
  ::chmod((dir / "d/a.ini.bak").c_str(), 0644);
}

// The `nth` call named `name` of the recorded run.
std::function<std::optional<Fault>(const std::vector<Syscall>&)> Nth(std::string name, int nth) {
  return [name, nth](const std::vector<Syscall>& calls) -> std::optional<Fault> {
    for (const Syscall& call : calls) {
      if (call.name == name && call.occurrence == nth) return Fault{name, nth};
    }
    return std::nullopt;
  };
}

// The `nth` call named `name` after the first call named `after` whose line
// holds `part`.
std::function<std::optional<Fault>(const std::vector<Syscall>&)> NthAfter(
    std::string after, std::string part, std::string name, int nth) {
  return [=](const std::vector<Syscall>& calls) -> std::optional<Fault> {
    std::size_t i = 0;
    while (i < calls.size() &&
           (calls[i].name != after || calls[i].line.find(part) == std::string::npos)) {
      ++i;
    }
    for (int seen = 0; ++i < calls.size();) {
      if (calls[i].name == name && ++seen == nth) return Fault{name, calls[i].occurrence};
    }
    return std::nullopt;
  };
}

std::vector<InjectedCase> InjectedCases() {
  const auto call = [](std::string name, std::vector<std::string> parts) {
    return [name, parts](const std::vector<Syscall>& calls) { return CallOf(calls, name, parts); };
  };
  const std::vector<std::string> alone = {"a.ini"};
  return {
      {"a file system without RENAME_EXCHANGE (EINVAL): a plain rename",
       {"d/a.ini", "p.pat"}, call("renameat2", {"RENAME_EXCHANGE"}), "EINVAL", 0, "", kPatched,
       alone},
      {"no free inode for the temporary file: 61 before anything is written",
       {"d/a.ini", "p.pat"}, call("openat", {".zoruzi-", "O_CREAT"}), "ENOSPC", 61,
       "zoruzi: d/a.ini: no space left on the device (error 61)\n", kIni, alone},
      {"-b where no hard link may be made (EPERM): the backup is a copy",
       {"-b", "d/a.ini", "p.pat"}, call("linkat", {}), "EPERM", 0, "", kPatched,
       {"a.ini", "a.ini.bak"}, kIni},
      {"a failed writev says so",
       {"d/a.ini", "p.pat"}, call("writev", {}), "EINVAL", 57,
       "zoruzi: d/a.ini: write failed: invalid argument (error 57)\n", kIni, alone},
      {"a failed close of the temporary file says so",
       {"d/a.ini", "p.pat"},
       [](const std::vector<Syscall>& calls) { return CloseOf(calls, {".zoruzi-", "O_CREAT"}); },
       "ESTALE", 57, "zoruzi: d/a.ini: close failed: stale file handle (error 57)\n", kIni,
       alone},
      // The new text is in place, yet the run did not end well: it says so.
      {"the former file cannot be removed after the switch",
       {"d/a.ini", "p.pat"},
       [](const std::vector<Syscall>& calls) { return CallAfter(calls, "renameat2", "unlinkat"); },
       "EIO", 57,
       "zoruzi: d/a.ini: the new text is in place, but the former text stays in the temporary "
       "file DIR/d/.a.ini.zoruzi-*: input/output error (error 57)\n",
       kPatched, {".a.ini.zoruzi-*", "a.ini"}},
      {"the directory cannot be flushed after the switch",
       {"d/a.ini", "p.pat"},
       [](const std::vector<Syscall>& calls) { return CallAfter(calls, "unlinkat", "fsync"); },
       "EIO", 57,
       "zoruzi: d/a.ini: the new text is in place, but the directory could not be flushed to "
       "disk: input/output error (error 57)\n",
       kPatched, alone},
      // An I/O error is no sign of another program, and says what is on disk.
      {"the look at the names after the switch fails",
       {"d/a.ini", "p.pat"},
       [](const std::vector<Syscall>& calls) { return CallAfter(calls, "renameat2", "newfstatat"); },
       "EIO", 57, "zoruzi: d/a.ini: input/output error; nothing written (error 57)\n", kIni,
       alone},
      {"the look after the switch fails, and so does undoing it",
       {"d/a.ini", "p.pat"},
       [](const std::vector<Syscall>& calls) { return CallAfter(calls, "renameat2", "newfstatat"); },
       "EIO", 57,
       "zoruzi: d/a.ini: the new text is in place, but it could not be checked (input/output "
       "error), and the switch could not be undone: the former text stays in "
       "DIR/d/.a.ini.zoruzi-*: input/output error (error 57)\n",
       kPatched, {".a.ini.zoruzi-*", "a.ini"}, "", {"inject=renameat2:error=EIO:when=2"}},
      {"a rename refused as busy (EBUSY): written in place",
       {"d/a.ini", "p.pat"}, call("renameat2", {"RENAME_EXCHANGE"}), "EBUSY", 0, "", kPatched,
       alone},
      {"the directory cannot be opened to be flushed after the switch",
       {"d/a.ini", "p.pat"}, NthAfter("renameat2", "RENAME_EXCHANGE", "openat", 1), "EIO", 57,
       "zoruzi: d/a.ini: the new text is in place, but the directory could not be flushed to "
       "disk: input/output error (error 57)\n",
       kPatched, alone},
      // In place (a second link): every failure puts the former bytes back.
      {"in place, no room for the new text (ENOSPC from fallocate)",
       {"d/a.ini", "p.pat"}, call("fallocate", {}), "ENOSPC", 61,
       "zoruzi: d/a.ini: no space left on the device (error 61)\n", kIni, {"a.ini", "b.ini"},
       "", {}, SecondLink},
      {"in place, the flush of the new text fails",
       {"d/a.ini", "p.pat"}, call("fsync", {}), "EIO", 57,
       "zoruzi: d/a.ini: input/output error (error 57)\n", kIni, {"a.ini", "b.ini"}, "", {},
       SecondLink},
      {"in place, the flush fails and putting back is interrupted once (EINTR)",
       {"d/a.ini", "p.pat"}, call("fsync", {}), "EIO", 57,
       "zoruzi: d/a.ini: input/output error (error 57)\n", kIni, {"a.ini", "b.ini"}, "",
       {"inject=pwrite64:error=EINTR:when=1"}, SecondLink},
      // An older backup keeps its name until the new text is in place.
      {"-b over an older backup, the switch fails: the older backup stays",
       {"-b", "d/a.ini", "p.pat"}, call("renameat2", {"\"a.ini\",", "RENAME_EXCHANGE"}), "EIO",
       57, "zoruzi: d/a.ini: input/output error (error 57)\n", kIni,
       {"a.ini", "a.ini.bak"}, kOlderBackup, {}, OlderBackup},
      {"-b over an older backup, in place, the flush fails: the older backup stays",
       {"-b", "d/a.ini", "p.pat"}, NthAfter("pwritev", "", "fsync", 1), "EIO", 57,
       "zoruzi: d/a.ini: input/output error (error 57)\n", kIni, {"a.ini", "a.ini.bak", "b.ini"},
       kOlderBackup, {}, [](const TempDir& dir) {
         OlderBackup(dir);
         SecondLink(dir);
       }},
      // The backup of a file written in place is a copy: by read and write
      // where the kernel cannot copy between the two files.
      {"-b in place, no copy in the kernel (EXDEV): copied by read and write",
       {"-b", "d/a.ini", "p.pat"}, call("copy_file_range", {}), "EXDEV", 0, "", kPatched,
       {"a.ini", "a.ini.bak", "b.ini"}, kIni, {}, SecondLink},
      {"-b in place, the copy's write fails",
       {"-b", "d/a.ini", "p.pat"}, call("pwrite64", {}), "EINVAL", 57,
       "zoruzi: d/a.ini: the backup d/a.ini.bak cannot be made: write failed: invalid argument "
       "(error 57)\n",
       kIni, {"a.ini", "b.ini"}, "", {"inject=copy_file_range:error=EXDEV"}, SecondLink},
      // The attributes cannot be listed: no new file could carry them.
      {"the second listing of the attributes fails: written in place",
       {"d/a.ini", "p.pat"}, Nth("flistxattr", 2), "EIO", 0, "", kPatched, alone},
      // Under the write lock one look at the name answers both whether it
      // still holds the file and whether the file was written meanwhile.
      {"the look for a writer that ignores the lock fails (EOVERFLOW)",
       {"d/a.ini", "p.pat"}, NthAfter("fcntl", "F_WRLCK", "newfstatat", 1), "EOVERFLOW", 75,
       "zoruzi: d/a.ini: read failed: value too large for defined data type; nothing written "
       "(error 75)\n", kIni, alone},
      // A flag that cannot be read cannot be carried: written in place, kept.
      {"the file flags cannot be read (chattr +d)",
       {"d/a.ini", "p.pat"}, call("ioctl", {"FS_IOC_GETFLAGS"}), "EIO", 0, "", kPatched, alone,
       "", {}, SetNoDump},
  };
}

TEST(InjectedFaultTest, OneFailedCallEndsAsTheUserIsTold) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no call can be made to fail";
  for (const InjectedCase& c : InjectedCases()) {
    RunOptions options;
    const TempDir recorded;
    Layout(recorded, {});
    if (c.more) c.more(recorded);
    options.working_directory = recorded.path();
    const std::optional<Fault> picked = c.pick(TraceRun(c.args, options, nullptr, c.also));
    ASSERT_TRUE(picked) << c.name << ": the run made no such call";
    Fault fault = *picked;
    fault.error = c.error;
    const TempDir dir;
    Layout(dir, {});
    if (c.more) c.more(dir);
    const Facts before = FactsOf(dir / "d/a.ini");
    options.working_directory = dir.path();
    const RunResult run = RunWithFault(c.args, options, fault, c.also);
    const std::string what = c.name + " (" + fault.Describe() + ")";
    EXPECT_EQ(run.exit_status, c.status) << what;
    EXPECT_EQ(Placeheld(run.errors, dir.path()), c.errors) << what;
    EXPECT_EQ(run.console, c.status == 0 ? FinalReport("D/A.INI", "P.PAT", 5) : ErrorReport(c.status))
        << what;
    const Facts after = FactsOf(dir / "d/a.ini");
    EXPECT_EQ(after.bytes, c.ini) << what;
    ExpectSameIdentity(before, after, c.ini == kIni, what);
    std::vector<std::string> listing;
    for (const std::string& name : Listing(dir / "d")) listing.push_back(Placeheld(name, dir.path()));
    EXPECT_EQ(listing, c.listing) << what;
    if (!c.backup.empty()) {
      const Facts backup = FactsOf(dir / "d/a.ini.bak");
      EXPECT_EQ(backup.bytes, c.backup) << what << ": the backup";
      EXPECT_EQ(backup.mode, before.mode) << what << ": the backup's mode";
      EXPECT_NE(backup.inode, after.inode) << what << ": the backup is not the file";
    }
  }
}

// A few megabytes, so that a run lasts long enough to be caught mid-way.
std::string BigIni() { return "[S]\r\n" + Lines(1150, std::string(3500, 'v')); }

struct SignalTally {
  int before = 0;  // ended before the new text was in place
  int after = 0;   // the new text was in place
  int ended = 0;   // ended by the signal, at once or once it was let through
};

// Starts a run on a.ini and sends `signal` after a random delay, `rounds`
// times. After each, a.ini must hold its former bytes or the whole new text,
// and no file may be left behind. With `linked`, a.ini has a second name,
// b.ini, so it is written in place, and b.ini must stay the same file.
SignalTally SignalRuns(int signal, int rounds, bool linked) {
  TempDir dir;
  const std::string old_text = BigIni();
  WriteFile(dir / "p.pat", kPattern);
  WriteFile(dir / "a.ini", old_text);
  if (linked) {
    // Only its owner may write the directory: a second link where others
    // may is refused as planted.
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(::link((dir / "a.ini").c_str(), (dir / "b.ini").c_str()), 0);
  }
  RunOptions options;
  options.working_directory = dir.path();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunBinary({"a.ini", "p.pat"}, options).exit_status, 0);
  const auto full_run = std::chrono::steady_clock::now() - started;
  const std::string new_text = ReadFile(dir / "a.ini");
  const std::vector<std::string> listing = ListDirectory(dir.path());
  std::mt19937 random(20261222 + signal);
  const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(full_run) * 3 / 2;
  std::uniform_int_distribution<long> delay(0, longest.count());
  SignalTally tally;
  for (int round = 0; round < rounds; ++round) {
    const std::string what =
        "signal " + std::to_string(signal) + ", round " + std::to_string(round);
    WriteFile(dir / "a.ini", old_text);  // in place: b.ini stays a link
    const StartedRun run = StartBinary({"a.ini", "p.pat"}, options);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(static_cast<pid_t>(run.process), signal);
    const RunResult result = WaitBinary(run);
    if (result.killed) ++tally.ended;
    const std::string now = ReadFile(dir / "a.ini");
    if (now == old_text) {
      ++tally.before;
      EXPECT_TRUE(result.killed) << what << ": unchanged, yet not stopped";
    } else {
      ++tally.after;
      EXPECT_EQ(now, new_text) << what << ": neither the old nor the new text";
    }
    if (linked) {
      EXPECT_EQ(FactsOf(dir / "b.ini").inode, FactsOf(dir / "a.ini").inode)
          << what << ": the second name is still the same file";
    }
    EXPECT_EQ(ListDirectory(dir.path()), listing) << what << ": no file left behind";
  }
  return tally;
}

// Every signal whose default action ends the process waits while the
// temporary file exists, not only SIGINT, SIGTERM, SIGHUP and SIGQUIT.
TEST(SignalTest, EveryEndingSignalLeavesNoTemporaryFile) {
  int ended = 0;
  for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPWR, SIGVTALRM,
                           SIGPROF, SIGRTMIN + 2}) {
    ended += SignalRuns(signal, 15, false).ended;
  }
  EXPECT_GT(ended, 0) << "no signal landed during a run: the delays are off";
}

// Written in place (the file has a second link), a signal that can wait
// waits for the overwrite to finish: old text or new, never a torn file.
TEST(SignalTest, SignalsDuringAnInPlaceWriteLeaveOldOrNewText) {
  int ended = 0;
  for (const int signal : {SIGTERM, SIGUSR1}) {
    const SignalTally tally = SignalRuns(signal, 40, true);
    std::cout << "in place, signal " << signal << ": " << tally.before
              << " runs stopped before the write, " << tally.after << " after\n";
    ended += tally.ended;
  }
  EXPECT_GT(ended, 0) << "no signal landed during a run: the delays are off";
}

}  // namespace
}  // namespace zoruzi::testing
