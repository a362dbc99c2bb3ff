#include <cstdio>
#include <string>

#include "host/process.h"

namespace zoruzi::host {

// The line goes out in one write, not mixed into another process's line.
void Notice(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zoruzi::host
