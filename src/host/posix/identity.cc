// Reading a file's identity and giving it to a new file, each step checked,
// so that a replacement that cannot be the same file is seen before it is
// switched in. This file owns the list of flags a copy carries and the
// reading of extended attributes; it must not write a file's bytes, rename
// anything or choose how the file is written back.
#include "host/posix/identity.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/posix/open_file.h"

namespace zoruzi::host {

namespace {

// The file flags that chattr sets and a copy should carry: secure deletion,
// undeletable, compressed, synchronous, immutable, append-only, no dump, no
// atime, data journalling, no tail merging, synchronous directory, top of a
// hierarchy, no copy on write, no compression, direct access, project
// inheritance. The rest say how the file system stores the file.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL |
                             FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL |
                             FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL | FS_NOCOW_FL |
                             FS_NOCOMP_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// The names of the extended attributes of `fd`; nullopt when they cannot be
// listed (a file system without them has none).
std::optional<std::vector<std::string>> XattrNames(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP || errno == ENOSYS) return std::vector<std::string>();
      return std::nullopt;
    }
    // None: asked again with a size of 0, the kernel would answer the size
    // once more instead of the names, and the answer is already known.
    if (size == 0) return std::vector<std::string>();
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // the list grew meanwhile
    if (got < 0) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
}

std::optional<std::string> XattrValue(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

constexpr const char* kCapability = "security.capability";

// Whether this process has the capability `cap` in its effective set.
bool HasCapability(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

bool InGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

}  // namespace

std::optional<int> FileFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
  return flags;
}

Identity IdentityOf(int fd, const struct stat* known) {
  Identity identity;
  if (known != nullptr) {
    identity.st = *known;
  } else if (::fstat(fd, &identity.st) != 0) {
    Fail(errno, FileOp::kOpenForWriting);
  }
  const std::optional<std::vector<std::string>> names = XattrNames(fd);
  if (!names) identity.readable = false;
  for (const std::string& name : names.value_or(std::vector<std::string>())) {
    std::optional<std::string> value = XattrValue(fd, name);
    if (!value) {
      identity.readable = false;
      if (name == kCapability) identity.capability_unread = errno;
      continue;
    }
    identity.xattrs.emplace_back(name, std::move(*value));
  }
  // A file capability is what a write in place takes away: it is known
  // even where the other attributes could not be listed.
  if (!names) {
    if (std::optional<std::string> capability = XattrValue(fd, kCapability)) {
      identity.xattrs.emplace_back(kCapability, std::move(*capability));
    } else if (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
      identity.capability_unread = errno;  // none would say ENODATA
    }
  }
  identity.flags = FileFlags(fd);
  // A file system without flags says so (ENOTTY and the like); any other
  // failure leaves the flags unknown, and a new file could not carry them.
  if (!identity.flags && errno != ENOTTY && errno != ENOTSUP && errno != EOPNOTSUPP &&
      errno != EINVAL && errno != ENOSYS) {
    identity.readable = false;
  }
  return identity;
}

bool CarryFlags(int fd, const Identity& identity) {
  if (!identity.flags) return true;
  const std::optional<int> has = FileFlags(fd);
  if (!has) return false;
  const int wanted = (*has & ~kCopiedFlags) | (*identity.flags & kCopiedFlags);
  if (wanted == *has) return true;
  int set = wanted;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &set) != 0) return false;
  const std::optional<int> now = FileFlags(fd);
  return now && (*now & kCopiedFlags) == (*identity.flags & kCopiedFlags);
}

bool CarryIdentity(int fd, const Identity& identity, struct stat* seen) {
  if (!identity.readable) return false;
  // Owner and group in one call: it fails if either cannot be given, and
  // either failing makes the new file another file. Changing them clears
  // set-id bits and file capabilities, so they come first.
  if (::fchown(fd, identity.st.st_uid, identity.st.st_gid) != 0) return false;
  for (const auto& [name, value] : identity.xattrs) {
    if (XattrValue(fd, name) == value) continue;  // a label the new file got anyway
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  const std::optional<std::vector<std::string>> names = XattrNames(fd);
  if (!names) return false;
  for (const std::string& name : *names) {
    const bool wanted = std::any_of(identity.xattrs.begin(), identity.xattrs.end(),
                                    [&name](const auto& kept) { return kept.first == name; });
    if (!wanted && ::fremovexattr(fd, name.c_str()) != 0) return false;
  }
  // The mode after the ACL: setting the ACL set the mode's group bits from
  // its mask, and the mode sets the mask back from them, the same bits.
  if (::fchmod(fd, identity.st.st_mode & 07777) != 0) return false;
  struct stat now {};
  if (seen == nullptr) seen = &now;
  return ::fstat(fd, seen) == 0 && seen->st_uid == identity.st.st_uid &&
         seen->st_gid == identity.st.st_gid && (seen->st_mode & 07777) == (identity.st.st_mode & 07777);
}

bool CarryXattrs(int fd, const Identity& identity) {
  bool carried = identity.readable;
  for (const auto& [name, value] : identity.xattrs) {
    if (XattrValue(fd, name) == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) carried = false;
  }
  return carried;
}

bool DirectoryIsAppendOnly(int dir_fd) {
#ifdef STATX_ATTR_APPEND
  // Where the file system says it in the directory's attributes, one look
  // at the directory answers, without opening it to read its flags.
  struct statx st {};
  if (::statx(dir_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) == 0 &&
      (st.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
    return (st.stx_attributes & STATX_ATTR_APPEND) != 0;
  }
#endif
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::optional<int> flags = FileFlags(fd);
  ::close(fd);
  return flags && (*flags & FS_APPEND_FL) != 0;
}

const char* LostByWriting(const Identity& identity) {
  const bool capability =
      std::any_of(identity.xattrs.begin(), identity.xattrs.end(),
                  [](const auto& attribute) { return attribute.first == kCapability; });
  if (capability && !HasCapability(CAP_SETFCAP)) return "its file capability";
  // The kernel clears the set-user-id bit, and the set-group-id bit of a
  // group-executable file, on a write by a process without CAP_FSETID; only
  // the owner (or CAP_FOWNER) may set them again, and set-group-id only in
  // the file's group (or with CAP_FSETID).
  const mode_t mode = identity.st.st_mode;
  const bool uid_cleared = (mode & S_ISUID) != 0;
  const bool gid_cleared = (mode & S_ISGID) != 0 && (mode & S_IXGRP) != 0;
  if ((!uid_cleared && !gid_cleared) || HasCapability(CAP_FSETID)) return nullptr;
  const bool may_chmod = ::geteuid() == identity.st.st_uid || HasCapability(CAP_FOWNER);
  if (!may_chmod || (gid_cleared && !InGroup(identity.st.st_gid))) return "its set-id bits";
  return nullptr;
}

bool RestoreAfterWrite(int fd, const Identity& identity) {
  // A write clears only the set-id bits and the file capability: a file
  // with neither has nothing to lose, and is not looked at again.
  const bool capability =
      std::any_of(identity.xattrs.begin(), identity.xattrs.end(),
                  [](const auto& attribute) { return attribute.first == kCapability; });
  if ((identity.st.st_mode & (S_ISUID | S_ISGID)) == 0 && !capability) return true;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_mode & 07777) != (identity.st.st_mode & 07777) &&
      ::fchmod(fd, identity.st.st_mode & 07777) != 0) {
    return false;
  }
  for (const auto& [name, value] : identity.xattrs) {
    if (name != "security.capability" || XattrValue(fd, name) == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

}  // namespace zoruzi::host
