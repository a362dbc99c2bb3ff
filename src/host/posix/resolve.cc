// Resolving a name one part at a time, as the kernel would, so that a link
// owned by another user is followed only to what that user owns. This file
// owns the walk and the failures of opening for reading; it must not open
// the file itself, lock it or decide anything about its content.
#include "host/posix/resolve.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/posix/open_file.h"

namespace zoruzi::host {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A part of a path still to walk, or (`check`) the mark that the place the
// parts before it lead to must be owned by `owner`.
struct Part {
  std::string name;
  bool check = false;
  uid_t owner = 0;
};

// Appends the parts of `text` (between slashes) to `parts` so that the first
// is taken first (from the back).
void PushParts(std::vector<Part>& parts, const std::string& text) {
  std::vector<Part> split;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) split.push_back(Part{text.substr(start, end - start)});
    start = end + 1;
  }
  parts.insert(parts.end(), split.rbegin(), split.rend());
}

void Reopen(int& dir_fd, int at, const char* name, const std::string& path) {
  const int next = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0) {
    const int error = errno;
    CloseQuietly(dir_fd);
    dir_fd = -1;
    FailOpenForReading(error, path);
  }
  CloseQuietly(dir_fd);
  dir_fd = next;
}

// Whether `fd` lies on /proc, whose links are followed by the kernel.
bool OnProc(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the link `name` of /proc in `resolved.dir_fd` as the kernel does:
// to a directory, which becomes the place to go on from (returns false), or,
// when `last`, to the file it stands for (returns true, file_fd set).
bool FollowProcLink(Resolved& resolved, const std::string& name, const std::string& path,
                    bool last) {
  const int next = ::openat(resolved.dir_fd, name.c_str(), O_PATH | O_CLOEXEC);
  struct stat st {};
  if (next < 0 || ::fstat(next, &st) != 0) {
    const int error = errno;
    CloseQuietly(next);
    CloseQuietly(resolved.dir_fd);
    FailOpenForReading(error, path);
  }
  if (S_ISDIR(st.st_mode)) {
    CloseQuietly(resolved.dir_fd);
    resolved.dir_fd = next;
    resolved.directory.append(1, '/').append(name);
    return false;
  }
  if (!last) {
    CloseQuietly(next);
    CloseQuietly(resolved.dir_fd);
    FailOpenForReading(ENOTDIR, path);
  }
  resolved.file_fd = next;
  resolved.name = name;
  if (resolved.directory.empty()) resolved.directory.push_back('/');
  return true;
}

enum class Followed { kChanged, kWalk, kFile };

// Follows the link `name` in `resolved.dir_fd`, one step of Resolve: the
// parts of its text are taken next, after the mark that what they lead to
// must be owned by the link's owner when that is another user (not root); a
// text from the root starts again there. A link of /proc is followed by the
// kernel instead: to a directory to go on from, or (`last`) to the file
// (kFile). Returns kChanged, with the directory closed, when the link
// changed while it was being read.
Followed FollowLink(Resolved& resolved, std::vector<Part>& parts, const std::string& name,
                    const std::string& path, bool last) {
  // The link itself, open: its owner and its text are read from one
  // and the same link.
  const int link = ::openat(resolved.dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat link_st {};
  std::string text(PATH_MAX, '\0');
  const ssize_t got = link < 0 || ::fstat(link, &link_st) != 0 || !S_ISLNK(link_st.st_mode)
                          ? -1
                          : ::readlinkat(link, "", text.data(), text.size());
  const bool on_proc = got >= 0 && OnProc(link);
  CloseQuietly(link);
  if (got < 0 || static_cast<std::size_t>(got) >= text.size()) {
    CloseQuietly(resolved.dir_fd);
    return Followed::kChanged;
  }
  text.resize(static_cast<std::size_t>(got));
  if (link_st.st_uid != ::geteuid() && link_st.st_uid != 0) {
    parts.push_back(Part{std::string(), true, link_st.st_uid});
  }
  if (on_proc) return FollowProcLink(resolved, name, path, last) ? Followed::kFile : Followed::kWalk;
  if (!text.empty() && text[0] == '/') {
    Reopen(resolved.dir_fd, AT_FDCWD, "/", path);
    resolved.directory.clear();
  }
  PushParts(parts, text);
  return Followed::kWalk;
}

}  // namespace

[[noreturn]] void FailOpenForReading(int error, const std::string& path) {
  const bool directory_missing = error == ENOENT && !DirectoryExists(DirectoryOf(path));
  throw ErrorFor(error, FileOp::kOpenForReading, path, directory_missing);
}

[[noreturn]] void FailForeignLink(const std::string& path) {
  throw RunTimeError{kPathFileAccessError, path,
                     "a link owned by another user leads to what that user does not own; "
                     "not followed"};
}

std::optional<Resolved> Resolve(const std::string& path, const char* not_a_file,
                                bool with_directory) {
  Resolved resolved;
  std::vector<Part> parts;
  PushParts(parts, path);
  const bool absolute = !path.empty() && path[0] == '/';
  if (!absolute && with_directory) {
    char* cwd = ::getcwd(nullptr, 0);
    resolved.directory = cwd != nullptr && std::strcmp(cwd, "/") != 0 ? cwd : "";
    std::free(cwd);
  }
  resolved.dir_fd = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (resolved.dir_fd < 0) FailOpenForReading(errno, path);
  const auto only_checks_left = [&parts] {
    return std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.check; });
  };
  int links = 0;
  for (;;) {
    // A path that ends in a directory ("/", ".", "..") names no file.
    if (parts.empty()) {
      CloseQuietly(resolved.dir_fd);
      throw RunTimeError{kPathFileAccessError, path, not_a_file};
    }
    const Part part = parts.back();
    parts.pop_back();
    if (part.check) {
      struct stat here {};
      if (::fstat(resolved.dir_fd, &here) != 0 || here.st_uid != part.owner) {
        CloseQuietly(resolved.dir_fd);
        FailForeignLink(path);
      }
      continue;
    }
    if (part.name == ".") continue;
    if (part.name == "..") {
      Reopen(resolved.dir_fd, resolved.dir_fd, "..", path);
      const std::size_t slash = resolved.directory.find_last_of('/');
      resolved.directory.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    struct stat st {};
    if (::fstatat(resolved.dir_fd, part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      CloseQuietly(resolved.dir_fd);
      FailOpenForReading(error, path);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) {
        CloseQuietly(resolved.dir_fd);
        FailOpenForReading(ELOOP, path);
      }
      const Followed followed = FollowLink(resolved, parts, part.name, path, only_checks_left());
      if (followed == Followed::kChanged) return std::nullopt;
      if (followed == Followed::kFile) {
        for (const Part& check : parts) resolved.owners.push_back(check.owner);
        return resolved;
      }
      continue;
    }
    if (only_checks_left()) {
      resolved.name = part.name;
      resolved.named = st;
      for (const Part& check : parts) resolved.owners.push_back(check.owner);
      if (resolved.directory.empty()) resolved.directory.push_back('/');
      return resolved;
    }
    Reopen(resolved.dir_fd, resolved.dir_fd, part.name.c_str(), path);
    resolved.directory.append(1, '/').append(part.name);
  }
}

}  // namespace zoruzi::host
