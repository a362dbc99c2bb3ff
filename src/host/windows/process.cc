// The Windows entry point. The command line and the environment come as
// UTF-16 (wmain, GetEnvironmentStringsW), whatever the console's code page,
// and are handed on as UTF-8; a console window gets the output back as
// UTF-16 (console.h).
#include "host/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>

#include "host/windows/console.h"
#include "host/windows/wide_text.h"

namespace {

// A standard stream as a C++ stream over the console or the C library's
// file: each text written, then flushed.
class StreamOutput final : public zoruzi::Output {
 public:
  explicit StreamOutput(std::ostream& out) : out_(out) {}

  bool Write(std::string_view text) override {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
};

std::vector<std::string> EnvironmentStrings() {
  std::vector<std::string> environment;
  wchar_t* const block = ::GetEnvironmentStringsW();
  if (block == nullptr) return environment;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    // Entries such as "=C:=C:\NET" are the command shell's current directory
    // of each drive, not variables; the C library leaves them out too.
    if (text.front() != L'=') environment.push_back(zoruzi::host::Narrow(text));
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return environment;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A drive without its medium, or a failing one, then fails the call (71,
  // 57) instead of showing a dialog box that waits for someone to click it.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The reports end their lines in CR LF themselves; in text mode the C
  // library would make every LF a CR LF once more, printing CR CR LF.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zoruzi::host::Narrow(argv[i]));
  // A console window shows bytes in its code page, so the report and the
  // reasons go to one as UTF-16; a file or a pipe gets the bytes unchanged.
  // Standard error, like std::cerr, passes on every write at once.
  std::optional<zoruzi::host::ConsoleBuffer> output_console;
  std::optional<zoruzi::host::ConsoleBuffer> error_console;
  std::ostream console(std::cout.rdbuf());
  std::ostream errors(std::cerr.rdbuf());
  errors.setf(std::ios::unitbuf);
  if (const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE); zoruzi::host::IsConsole(out)) {
    console.rdbuf(&output_console.emplace(out));
  }
  if (const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE); zoruzi::host::IsConsole(err)) {
    errors.rdbuf(&error_console.emplace(err));
  }
  StreamOutput console_output(console);
  StreamOutput error_output(errors);
  const int status =
      zoruzi::ProgramMain(args, EnvironmentStrings(), console_output, error_output);
  console.flush();
  errors.flush();
  return status;
}
