// The POSIX entry point.
#include "host/process.h"

#include <csignal>
#include <iostream>

extern char** environ;

int main(int argc, char** argv) {
  // A file-size limit then fails the write (EFBIG, error 61) instead of
  // killing the run by a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return zoruzi::ProgramMain(args, environment, std::cout, std::cerr);
}
