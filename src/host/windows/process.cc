// The Windows entry point. The command line and the environment come as
// UTF-16 (wmain, GetEnvironmentStringsW), whatever the console's code page,
// and are handed on as UTF-8.
#include "host/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "host/windows/wide_text.h"

namespace {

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
  return zoruzi::ProgramMain(args, EnvironmentStrings(), std::cout, std::cerr);
}
