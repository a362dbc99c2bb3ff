// The scenarios of the fault-injection matrix (tests/fault_matrix_test.cc):
// each a command line, the INI file it starts from, what the file carries
// (links, a backup, an ACL, set-id bits and a file capability, flags, an
// extended attribute), who runs it, and the faults its calls get. A fresh
// d/a.ini (a new inode) is made before every run. POSIX only.
#ifndef ZORUZI_TESTS_FAULT_MATRIX_SCENARIOS_H_
#define ZORUZI_TESTS_FAULT_MATRIX_SCENARIOS_H_

#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/encoded_files.h"
#include "tests/support/file_flags.h"
#include "tests/support/syscall_faults.h"

namespace zoruzi::testing {

inline const std::string kIni = "[S]\r\nkey=1\r\n\r\n[T]\r\nt=2\r\n";
inline const std::string kLfIni = "[S]\nkey=1\n\n[T]\nt=2\n";
inline const std::string kPattern = "[AddLine]\r\n[S]\r\nadded=1\r\n";
inline const std::string kFragment = "[S]\nkey=3\n[U]\nu=1\n";
inline const std::string kOlderBackup = "[S]\r\nkey=0\r\n";

// What a run does to the INI file when nothing fails.
enum class Kind {
  kWrite,      // writes the new text
  kDry,        // -n: checks, writes nothing
  kUnchanged,  // has nothing to change
  kRead,       // --get
};

struct Scenario {
  std::string name;
  std::vector<std::string> args;  // the whole command line; the INI file is d/a.ini
  Kind kind = Kind::kWrite;
  std::string ini = kIni;
  std::string input = std::string();  // standard input
  bool linked = false;                // a second hard link, d/b.ini: written in place
  bool backup = false;                // -b: d/a.ini.bak holds the old text after a write
  bool older_backup = false;          // d/a.ini.bak holds an older text before the run
  bool acl = false;                   // an access ACL granting another user write
  bool set_id = false;                // set-user-id and set-group-id bits, a file capability
  bool unprivileged = false;          // an unprivileged user's own file, run by that user
  bool json = false;                  // --json: the object is checked against the disk
  bool large = false;                 // over the mapping limit: read, not mapped
  int shard = 0, shards = 1;          // this row fails every shards-th call, from the shard-th
  std::vector<std::string> always = {};  // strace expressions true for every run
  // Violation kinds that a named finding, not yet fixed, still shows: they
  // are counted apart and do not fail the row (the comment names the finding).
  std::map<std::string, std::string> pending = {};
  int clean_status = 0;
  std::string dir = std::string();  // set by the test

  std::string At(const std::string& name) const { return dir + "/" + name; }
  // The pending kind that `kind` begins with, or "".
  std::string Awaited(const std::string& kind) const {
    for (const auto& [prefix, finding] : pending) {
      if (kind.rfind(prefix, 0) == 0) return prefix;
    }
    return std::string();
  }
  bool InPlace() const {
    if (linked) return true;
    for (const std::string& expression : always) {
      if (expression.find("EBUSY") != std::string::npos) return true;
    }
    return false;
  }
  RunOptions Options() const {
    RunOptions options;
    options.working_directory = dir;
    options.input = input;
    if (unprivileged) {
      options.uid = UnprivilegedUser().uid;
      options.gid = UnprivilegedUser().gid;
    }
    return options;
  }
  void Prepare();
  std::vector<Syscall> CallsToFail(const std::vector<Syscall>& recorded) const;
};

inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The access ACL the scenarios carry, as the kernel stores it: the owner and
// user 65534 may read and write, the group read, others nothing.
inline std::string AccessAcl() {
  std::string value;
  const auto le16 = [&](unsigned v) { value += char(v & 0xff), value += char((v >> 8) & 0xff); };
  const auto le32 = [&](std::uint32_t v) { le16(v & 0xffff), le16(v >> 16); };
  le32(2);  // the format's version
  const auto entry = [&](unsigned tag, unsigned perm, std::uint32_t id) { le16(tag), le16(perm), le32(id); };
  entry(0x01, 6, 0xffffffffu);  // the owner
  entry(0x02, 6, 65534);        // a named user
  entry(0x04, 4, 0xffffffffu);  // the group
  entry(0x10, 6, 0xffffffffu);  // the mask
  entry(0x20, 0, 0xffffffffu);  // others
  return value;
}

inline void Scenario::Prepare() {
  if (large && ini == kIni) {
    ini = "[S]\r\nkey=1\r\n\r\n[T]\r\n";
    ini.reserve(49u << 20);
    for (int i = 0; ini.size() < (49u << 20); ++i) ini += "t" + std::to_string(10000000 + i) + "=2 a value of some length\r\n";
  }
  const std::string d = At("d");
  for (const std::string& name : ListDirectory(d)) RemoveFile(d + "/" + name);
  ::mkdir(d.c_str(), 0755);
  const std::string file = At("d/a.ini");
  WriteFile(file, ini);
  WriteFile(At("p.pat"), kPattern);
  WriteFile(At("frag.ini"), kFragment);
  if (older_backup) WriteFile(At("d/a.ini.bak"), kOlderBackup);
  if (unprivileged) {
    const User user = UnprivilegedUser();
    for (const std::string& path : {d, file, At("d/a.ini.bak")}) {
      (void)!::lchown(path.c_str(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid));
    }
  }
  ::chmod(file.c_str(), set_id ? 06755 : 0640);
  if (acl) {
    const std::string value = AccessAcl();
    EXPECT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0)
        << name << ": the ACL";
  }
  const std::optional<int> flags = FlagsOf(file);
  if (flags) (void)SetFlags(file, *flags | FS_NODUMP_FL);
  (void)::setxattr(file.c_str(), "user.origin", "deploy 42", 9, 0);
  if (set_id) {
    vfs_cap_data capability{};
    capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capability.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    EXPECT_EQ(::setxattr(file.c_str(), "security.capability", &capability, sizeof capability, 0), 0)
        << name << ": the file capability";
  }
  if (linked && ::link(file.c_str(), At("d/b.ini").c_str()) != 0) {
    ADD_FAILURE() << name << ": cannot link d/b.ini to d/a.ini";
  }
}

inline bool MapsMemory(const std::string& call) {
  static const std::set<std::string> kCalls = {"mmap", "munmap", "mremap", "madvise", "mprotect", "brk"};
  return kCalls.count(call) != 0;
}

// The program's own calls: from its first (main's first act is to set what
// SIGXFSZ does) to its end, but for those that hold in every run. What comes
// before is the C library's start, the same in every process. A large file's
// many reads and writes of one kind are sampled: the first two and the last
// two of each call.
inline std::vector<Syscall> Scenario::CallsToFail(const std::vector<Syscall>& recorded) const {
  std::set<std::string> held;
  for (const std::string& expression : always) {
    held.insert(expression.substr(7, expression.find(':') - 7));  // "inject=NAME:..."
  }
  std::size_t first = 0;
  while (first < recorded.size() && recorded[first].name != "rt_sigaction") ++first;
  std::map<std::string, int> total;
  for (std::size_t i = first; i < recorded.size(); ++i) ++total[recorded[i].name];
  std::map<std::string, int> seen;
  std::vector<Syscall> calls;
  int kept = 0;
  for (std::size_t i = first; i < recorded.size(); ++i) {
    const Syscall& call = recorded[i];
    if (call.name == "exit_group" || held.count(call.name) != 0) continue;
    const int nth = ++seen[call.name];
    // A query of the break changes nothing; only a move of it can fail.
    if (call.name == "brk" && call.line.rfind("brk(NULL)", 0) == 0) continue;
    if (large && nth > 2 && nth <= total[call.name] - 2) continue;
    if (kept++ % shards == shard) calls.push_back(call);
  }
  return calls;
}

inline int SignalNumber(const std::string& name) {
  static const std::map<std::string, int> kSignals = {
      {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  const auto found = kSignals.find(name);
  return found == kSignals.end() ? 0 : found->second;
}

// Calls that can be interrupted by a signal, and so fail with EINTR.
inline bool Interruptible(const std::string& name) {
  static const std::set<std::string> kCalls = {
      "read",  "pread64", "write",     "writev",          "pwrite64",  "pwritev",  "flock",
      "openat", "close",  "fcntl",     "copy_file_range", "fallocate", "ftruncate", "fsync",
      "fdatasync"};
  return kCalls.count(name) != 0;
}

// The faults one call gets: every ending signal, and the errors it can
// return (a large file's many runs get the main ones only).
// `former_break`: for brk, the break before the call, which a failed brk
// returns (the kernel's brk has no errno; glibc sees its failure so).
inline std::vector<Fault> FaultsFor(const Scenario& scenario, const Syscall& call,
                                    const std::string& former_break) {
  std::vector<Fault> faults;
  std::vector<std::string> errors;
  if (call.name == "brk") {
    if (!former_break.empty() && call.line.rfind("brk(NULL)", 0) != 0) {
      faults.push_back(Fault{call.name, call.occurrence, "ENOMEM", "", former_break});
    }
  } else if (MapsMemory(call.name)) {
    errors = {"ENOMEM"};
  } else if (scenario.large) {
    errors = {"EIO", "ENOSPC"};
  } else {
    errors = {"EIO", "ENOSPC", "EACCES", "EPERM"};
  }
  if (Interruptible(call.name)) errors.push_back("EINTR");
  const std::vector<std::string> signals =
      scenario.large ? std::vector<std::string>{"KILL", "TERM"}
                     : std::vector<std::string>{"KILL", "TERM", "INT", "HUP"};
  for (const std::string& error : errors) faults.push_back(Fault{call.name, call.occurrence, error});
  for (const std::string& signal : signals) faults.push_back(Fault{call.name, call.occurrence, "", signal});
  return faults;
}

// The file as the matrix compares it: its identity (what a write must keep)
// and its stamps (what a run that writes nothing must not touch).
struct Snapshot {
  bool exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::optional<int> flags;
  std::map<std::string, std::string> xattrs;

  bool SameIdentity(const Snapshot& o) const {
    return exists == o.exists && mode == o.mode && owner == o.owner && group == o.group &&
           links == o.links && flags == o.flags && xattrs == o.xattrs;
  }
  bool SameStamps(const Snapshot& o) const {
    return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec && SameIdentity(o);
  }
  std::string Differences(const Snapshot& o) const {
    std::string out;
    const auto octal = [](unsigned v) {
      char text[16];
      std::snprintf(text, sizeof text, "%o", v);
      return std::string(text);
    };
    if (mode != o.mode) out += "mode " + octal(o.mode) + " -> " + octal(mode) + "; ";
    if (owner != o.owner || group != o.group) out += "owner or group; ";
    if (links != o.links) out += "links " + std::to_string(o.links) + " -> " + std::to_string(links) + "; ";
    if (flags != o.flags) out += "flags; ";
    for (const auto& [key, value] : o.xattrs) {
      if (xattrs.count(key) == 0) out += key + " lost; ";
      else if (xattrs.at(key) != value) out += key + " changed; ";
    }
    for (const auto& [key, value] : xattrs) {
      if (o.xattrs.count(key) == 0) out += key + " gained; ";
    }
    return out;
  }
};

inline Snapshot SnapshotOf(const std::string& path) {
  Snapshot snapshot;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return snapshot;
  snapshot.exists = true;
  snapshot.mode = st.st_mode;
  snapshot.owner = st.st_uid;
  snapshot.group = st.st_gid;
  snapshot.links = st.st_nlink;
  snapshot.inode = st.st_ino;
  snapshot.size = st.st_size;
  snapshot.modified = st.st_mtim;
  snapshot.changed = st.st_ctim;
  snapshot.flags = FlagsOf(path);
  char names[4096];
  const ssize_t length = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < length;) {
    const std::string key(names + at);
    at += static_cast<ssize_t>(key.size()) + 1;
    char value[4096];
    const ssize_t got = ::lgetxattr(path.c_str(), key.c_str(), value, sizeof value);
    snapshot.xattrs[key] = got < 0 ? "(unreadable)" : std::string(value, static_cast<std::size_t>(got));
  }
  return snapshot;
}

inline std::vector<std::string> PatternRun(std::vector<std::string> options) {
  options.push_back("d/a.ini");
  options.push_back("p.pat");
  return options;
}

// Every scenario the matrix runs.
inline std::vector<Scenario> Scenarios() {
  const std::vector<std::string> set = {"--set", "d/a.ini", "S", "key", "2"};
  std::vector<Scenario> all;
  const auto add = [&](Scenario scenario) { all.push_back(std::move(scenario)); };
  add({.name = "rename", .args = PatternRun({})});
  add({.name = "rename with -b over an older backup", .args = PatternRun({"-b"}), .backup = true,
       .older_backup = true});
  add({.name = "in place", .args = PatternRun({}), .linked = true});
  add({.name = "in place with -b over an older backup", .args = PatternRun({"-b"}), .linked = true,
       .backup = true, .older_backup = true});
  // A file system that cannot exchange two names: checked, then renamed.
  add({.name = "no RENAME_EXCHANGE", .args = PatternRun({}), .always = {"inject=renameat2:error=EINVAL"}});
  // The name cannot be replaced (a mount point): written in place.
  add({.name = "rename refused", .args = PatternRun({}), .always = {"inject=renameat2:error=EBUSY"}});
  // NFS: flock on a descriptor open for reading cannot exclude.
  add({.name = "flock failing as on NFS", .args = PatternRun({}), .always = {"inject=flock:error=EBADF"}});
  add({.name = "dry run", .args = PatternRun({"-n", "--diff"}), .kind = Kind::kDry});
  add({.name = "LF file", .args = PatternRun({}), .ini = kLfIni});
  add({.name = "UTF-16 file", .args = PatternRun({}), .ini = Encoded(FileEncoding::kUtf16Le, kIni)});
  add({.name = "--json with -b over an older backup", .args = PatternRun({"--json", "-b"}),
       .backup = true, .older_backup = true, .json = true});
  // Each run of a 49 MiB file takes long: its calls are shared by four rows.
  for (int shard = 0; shard < 4; ++shard) {
    add({.name = "large unmapped file, part " + std::to_string(shard + 1) + " of 4",
         .args = PatternRun({"--max-ini-lines=10000000"}), .large = true, .shard = shard, .shards = 4});
  }
  add({.name = "--set", .args = set});
  add({.name = "--set --json", .args = {"--json", "--set", "d/a.ini", "S", "key", "2"}, .json = true});
  add({.name = "--set -n", .args = {"-n", "--set", "d/a.ini", "S", "key", "2"}, .kind = Kind::kDry});
  add({.name = "--set with nothing to change", .args = {"--set", "d/a.ini", "S", "key", "1"},
       .kind = Kind::kUnchanged});
  add({.name = "--set LF file", .args = set, .ini = kLfIni});
  add({.name = "--del", .args = {"--del", "d/a.ini", "S", "key"}});
  // The new text is shorter and no prefix of the old: a tail to cut off.
  add({.name = "--del shrinking in place", .args = {"--del", "d/a.ini", "S"}, .linked = true});
  add({.name = "--merge from a file", .args = {"--merge", "d/a.ini", "frag.ini"}});
  add({.name = "--merge from standard input", .args = {"--merge", "d/a.ini", "-"}, .input = kFragment});
  add({.name = "--get", .args = {"--get", "d/a.ini", "S", "key"}, .kind = Kind::kRead});
  add({.name = "--get --json", .args = {"--json", "--get", "d/a.ini", "S", "key"}, .kind = Kind::kRead,
       .json = true});
  add({.name = "ACL", .args = PatternRun({}), .acl = true});
  add({.name = "ACL in place", .args = PatternRun({}), .linked = true, .acl = true});
  add({.name = "set-id bits and a capability", .args = set, .set_id = true});
  add({.name = "set-id bits and a capability in place", .args = set, .linked = true,
       .set_id = true});
  add({.name = "unprivileged writer", .args = set, .unprivileged = true});
  add({.name = "unprivileged writer in place", .args = PatternRun({"-b"}), .linked = true,
       .backup = true, .unprivileged = true});
  return all;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_FAULT_MATRIX_SCENARIOS_H_
