// A missing INI file made, empty, for a verb that creates it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/errors.h"
#include "host/file_names.h"
#include "host/files.h"

namespace zoruzi::host {

bool CreateMissingFile(const std::string& path) {
  std::string cause;
  if (const int bad = FileNameError(path, &cause); bad != 0) throw RunTimeError{bad, path, cause};
  // O_EXCL: a file that appears meanwhile is never truncated, and a link
  // (even one leading nowhere) is never followed; the umask takes its part
  // of 0666 as for any file a program makes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    const int error = errno;
    throw ErrorFor(error, FileOp::kOpenForWriting, path, error == ENOENT);
  }
  ::close(fd);
  return true;
}

void RemoveCreatedFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    ::unlink(path.c_str());
  }
}

}  // namespace zoruzi::host
