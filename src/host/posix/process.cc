// The POSIX entry point.
#include "host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// A standard stream written with write(2): no C++ stream, no stdio buffer
// (whose set-up asks the kernel what the descriptor is), each text in as
// few calls as the kernel takes.
class DescriptorOutput final : public zoruzi::Output {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}

  bool Write(std::string_view text) override {
    while (!failed_ && !text.empty()) {
      const ssize_t done = ::write(fd_, text.data(), text.size());
      if (done < 0 && errno == EINTR) continue;
      // Nothing taken and no error: the descriptor takes nothing more.
      if (done <= 0) {
        failed_ = true;
        break;
      }
      text.remove_prefix(static_cast<std::size_t>(done));
    }
    return !failed_;
  }

 private:
  int fd_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit then fails the write (EFBIG, error 61), and a console
  // pipe whose reader has gone fails the report's write (EPIPE), instead of
  // a signal killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // A closed standard stream would hand its number to the next file opened,
  // and the report would be written into the INI file. Standard output gets
  // a descriptor that refuses writes, so the lost report is still noticed.
  // One poll tells all three: a closed descriptor comes back as POLLNVAL
  // (a poll that fails asks each one).
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = ::poll(standard, 3, 0) >= 0;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (polled ? (standard[fd].revents & POLLNVAL) == 0
               : ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    const int opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  DescriptorOutput console(STDOUT_FILENO);
  DescriptorOutput errors(STDERR_FILENO);
  return zoruzi::ProgramMain(args, environment, console, errors);
}
