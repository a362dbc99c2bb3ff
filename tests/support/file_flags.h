// The file flags of a file (chattr's +a, +i, +d ...), read and set as the
// tests need them on POSIX hosts.
#ifndef ZORUZI_TESTS_SUPPORT_FILE_FLAGS_H_
#define ZORUZI_TESTS_SUPPORT_FILE_FLAGS_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace zoruzi::testing {

// The flags of `path`; none when the file system keeps no flags.
inline std::optional<int> FlagsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int flags = 0;
  const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (!got) return std::nullopt;
  return flags;
}

// Sets the flags of `path` to `flags`; false when they cannot be set.
inline bool SetFlags(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return set;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_FILE_FLAGS_H_
