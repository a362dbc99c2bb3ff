// What a file is besides its bytes (mode, owner, group, extended attributes
// with the access ACL, file flags), read from the INI file and carried to
// the new file that replaces it. Internal to src/host/posix. Identity is
// only read and set here: whether the file is replaced or written in place
// is the write-back's decision, made from what these calls return.
#ifndef ZORUZI_HOST_POSIX_IDENTITY_H_
#define ZORUZI_HOST_POSIX_IDENTITY_H_

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zoruzi::host {

// What a file is besides its bytes, as far as a new file can be made to
// carry it.
struct Identity {
  struct stat st {};
  // Every extended attribute this user can see, the access ACL
  // (system.posix_acl_access) among them; false in `readable` when they, or
  // the file flags, could not be listed or read.
  std::vector<std::pair<std::string, std::string>> xattrs;
  bool readable = true;
  // The errno of a failed read of the file capability (security.capability);
  // 0 when it was read, or the file has none. A write where the file stands
  // would clear a capability it could not see.
  int capability_unread = 0;
  std::optional<int> flags;  // none where the file system has no flags
};

// The file's flags (chattr); nullopt when they cannot be read (a file system
// without them).
std::optional<int> FileFlags(int fd);

// Reads the identity of the open file `fd`; with `known`, a look at that
// very file just made, its mode, owners and links are taken from it. Throws
// RunTimeError when the file cannot even be looked at.
Identity IdentityOf(int fd, const struct stat* known = nullptr);

// Gives the new file `fd` the flags of the file. They are set while it is
// still empty: some (no copy on write) can be set on an empty file only.
bool CarryFlags(int fd, const Identity& identity);

// Gives the new file `fd` the mode, owner, group and extended attributes of
// the file, and takes from it any attribute it got that the file has not (an
// ACL inherited from the directory's default ACL). Returns false when any of
// it cannot be done: the new file would then not be the same file. With
// `seen`, the last look at the new file, which checked that.
bool CarryIdentity(int fd, const Identity& identity, struct stat* seen = nullptr);

// Gives the new file `fd` the extended attributes of the file (the ACL
// among them), as far as this user may set them; returns false when any is
// missing from it after.
bool CarryXattrs(int fd, const Identity& identity);

// Whether the directory is append-only: a file can be created in it, and
// then neither renamed nor removed.
bool DirectoryIsAppendOnly(int dir_fd);

// What of the file a write by this process would take away and this
// process could not give back (its file capability, without CAP_SETFCAP;
// its set-id bits, for a writer that may not set them), in words for a
// reason; nullptr when nothing.
const char* LostByWriting(const Identity& identity);

// Writing a file clears its set-id bits (for a user without the right to
// keep them) and its file capability: both go back once the text is in.
bool RestoreAfterWrite(int fd, const Identity& identity);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_IDENTITY_H_
