#include <cstdio>
#include <string>

#include "host/process.h"
#include "host/windows/console.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {

// The line goes out in one write, not mixed into another process's line: to
// a console as UTF-16, so that the names in it show as they are; elsewhere
// as its UTF-8 bytes.
void Notice(std::string_view line) {
  std::string text(line);
  text += '\n';
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(errors)) {
    WriteConsoleText(errors, Widen(text));
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zoruzi::host
