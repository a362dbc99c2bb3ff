// Resolving the INI file's name: from the name as typed to the directory
// that holds the file and its name there, through the links it may follow.
// Internal to src/host/posix. It opens no file for reading or writing and
// takes no lock: the caller opens what it returns and checks it.
#ifndef ZORUZI_HOST_POSIX_RESOLVE_H_
#define ZORUZI_HOST_POSIX_RESOLVE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zoruzi::host {

// Where a name leads: the directory holding the file it names (open for
// search only, as a path needs), the file's name there and the directory's
// path (for notices), and the owners the file must have: those of the links
// owned by other users that led to it.
struct Resolved {
  int dir_fd = -1;
  std::string name;
  std::string directory;
  std::vector<uid_t> owners;
  // What the walk's last look (not following a link) saw of the file's name:
  // the caller opens that name and checks the file it opens against it,
  // instead of looking again. Unset (all zero) when `file_fd` is set.
  struct stat named {};
  // The file itself (O_PATH), where a link of /proc led to it: such a link
  // (/proc/self/fd/N, what /dev/stdin leads to) names an open file, not a
  // path, and the kernel alone can follow it. -1 otherwise.
  int file_fd = -1;
};

// Follows `path` to the file it names one part at a time, each link as it
// comes, as the kernel would; except that a link owned by another user (not
// root) is followed only to what that user owns too. Else whoever may write
// a directory on the way could point the run at any file the running user
// may write. Each link is read from a descriptor of the link itself, and
// what it leads to is checked once open (a directory here, the file by the
// caller against `owners`), so swapping names meanwhile changes nothing.
// Throws what opening for reading throws; a link refused is 75, with a
// notice; a path that ends in a directory is 75 with `not_a_file` as the
// cause. A link of /proc is followed by the kernel (it may name an open
// file rather than a path), still under the rule on its owner. Returns
// nullopt when a link changed while it was being read, for the caller to
// try again. Without `with_directory`, a relative path's `directory` is
// left without the working directory's path (one call less, for a caller
// that never names the directory).
std::optional<Resolved> Resolve(const std::string& path, const char* not_a_file,
                                bool with_directory = true);

// Fails (75, with a notice) for a file that a link owned by another user led
// to, when that user does not own the file.
[[noreturn]] void FailForeignLink(const std::string& path);

// A file that cannot be opened for reading: tell a missing file (53, with
// its name) from a missing directory on the way to it (76).
[[noreturn]] void FailOpenForReading(int error, const std::string& path);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_RESOLVE_H_
