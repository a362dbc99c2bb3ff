#include "host/process.h"

#include <csignal>

extern char** environ;

namespace zoruzi::host {

void PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

std::vector<std::string> ArgumentsFrom(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::vector<std::string> EnvironmentStrings() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

}  // namespace zoruzi::host
