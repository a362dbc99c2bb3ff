#include <cstdio>
#include <string>

#include "host/process.h"

namespace zoruzi::host {

// Standard C, so one implementation serves every host. The line goes out in
// one write where the host allows, not mixed into another process's line.
void Notice(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zoruzi::host
