// zoruzi.exe writing to a console window: what the console shows must be
// the characters of the report and of the reason, names with letters
// outside ASCII included, whatever the console's code page; redirected, the
// same run gives UTF-8 bytes (the other tests check those bytes). The run's
// standard output and error are screen buffers of this test's console,
// read back cell by cell. A console is there when the tests run in one;
// under wine that is a terminal (ctest runs this test under script(1) for
// one), elsewhere the test is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/binary_runner.h"

namespace zoruzi::testing {
namespace {

std::wstring Widen(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// A screen buffer of this process's console, wide enough that no report
// line wraps, which a child inherits as a standard handle.
HANDLE NewScreen() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                    CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen != INVALID_HANDLE_VALUE) ::SetConsoleScreenBufferSize(screen, COORD{200, 60});
  return screen;
}

// The screen's lines as text, trailing blanks and empty lines at the end
// left out, each ended by a line feed.
std::string ScreenText(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(screen, &info) == 0) return "(no screen)";
  std::wstring text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                  COORD{0, row}, &read);
    line.resize(read);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  while (text.size() >= 2 && text.ends_with(L"\n\n")) text.pop_back();
  if (text == L"\n") text.clear();
  return Narrow(text);
}

// What the console shows of `bytes` written to a file: its lines (CR LF
// and LF both end one) without their trailing blanks, as ScreenText gives
// them.
std::string AsShown(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n') {
      while (shown.ends_with(' ')) shown.pop_back();
    }
    shown += c;
  }
  return shown;
}

// Runs the binary in `directory` with its standard output and error on the
// two screens; returns its exit status.
DWORD RunOnScreens(const std::vector<std::string>& args, const std::string& directory,
                   HANDLE out, HANDLE err) {
  std::wstring command = L"\"" + Widen(ZORUZI_BINARY) + L"\"";
  for (const std::string& arg : args) command += L" \"" + Widen(arg) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring where = Widen(directory);
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       where.c_str(), &startup, &process) == 0) {
    return 0xFFFFFFFF;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

TEST(WindowsConsoleTest, ReportsAndReasonsShowEveryLetterOfTheirNames) {
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
    // The run in a terminal must have its console.
    ASSERT_EQ(std::getenv("ZORUZI_EXPECT_CONSOLE"), nullptr) << "no console in the terminal";
    GTEST_SKIP() << "the tests do not run in a console";
  }
  TempDir dir;
  const std::string folder = "Donn\xc3\xa9" "es";
  MakeDirectory(dir / folder);
  WriteFile(dir / folder + "/r\xc3\xa9glages.ini", "[Sound]\r\nVolume=3\r\n");
  WriteFile(dir / "NORMAL.PAT", "[AddLine]\r\n[Sound]\r\nBalance=0\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {"a patched file", {folder + "\\r\xc3\xa9glages.ini", "NORMAL.PAT"}, 0},
      {"a missing file", {folder + "\\\xc3\xa9t\xc3\xa9.ini", "NORMAL.PAT"}, 53},
      {"--version", {"--version"}, 0},
  };
  for (const Case& c : cases) {
    // The same run, its output captured through pipes: the bytes a file
    // or another program gets.
    WriteFile(dir / folder + "/r\xc3\xa9glages.ini", "[Sound]\r\nVolume=3\r\n");
    RunOptions options;
    options.working_directory = dir.path();
    const RunResult redirected = RunBinary(c.args, options);
    ASSERT_EQ(redirected.exit_status, c.status) << c.name << "\n" << redirected.errors;

    WriteFile(dir / folder + "/r\xc3\xa9glages.ini", "[Sound]\r\nVolume=3\r\n");
    const HANDLE out = NewScreen();
    const HANDLE err = NewScreen();
    ASSERT_NE(out, INVALID_HANDLE_VALUE) << c.name;
    ASSERT_NE(err, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(RunOnScreens(c.args, dir.path(), out, err), static_cast<DWORD>(c.status)) << c.name;
    EXPECT_EQ(ScreenText(out), AsShown(redirected.console)) << c.name;
    EXPECT_EQ(ScreenText(err), AsShown(redirected.errors)) << c.name;
    ::CloseHandle(out);
    ::CloseHandle(err);
  }
}

}  // namespace
}  // namespace zoruzi::testing
