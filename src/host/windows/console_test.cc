#include "host/windows/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "host/windows/wide_text.h"

namespace zoruzi::host {
namespace {

// Every text is fed whole, cut in two at every byte, and a byte at a time:
// each way must give the UTF-16 of the whole text.
TEST(ConsoleTest, DecodesUtf8CutAnywhere) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  const std::vector<Case> cases = {
      {"ASCII with CR LF", "SYSTEM.INI\r\n", L"SYSTEM.INI\r\n"},
      {"two-byte letters", "C:\\Donn\xc3\xa9" "es\\R\xc3\x89GLAGES.INI",
       L"C:\\Donn\u00e9es\\R\u00c9GLAGES.INI"},
      {"three bytes", "\xe2\x82\xac 5", L"\u20ac 5"},
      {"four bytes, two UTF-16 units", "a\xf0\x9f\x98\x80" "b", L"a\U0001F600b"},
      {"a byte that begins nothing", "a\xff" "b", L"a\uFFFDb"},
      {"a continuation byte alone", "a\x80" "b", L"a\uFFFDb"},
      {"a sequence cut short by ASCII", "a\xc3" "b", L"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> ways = {{c.utf8}};
    for (std::size_t cut = 1; cut < c.utf8.size(); ++cut) {
      ways.push_back({c.utf8.substr(0, cut), c.utf8.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (const char byte : c.utf8) bytes.emplace_back(1, byte);
    ways.push_back(bytes);
    for (const auto& pieces : ways) {
      Utf8Decoder decoder;
      std::wstring text;
      std::string fed;
      for (const std::string& piece : pieces) {
        text += decoder.Decode(piece);
        fed += piece + "|";
      }
      text += decoder.Finish();
      EXPECT_EQ(text, c.utf16) << c.name << ", fed as " << fed;
    }
  }
}

TEST(ConsoleTest, AnUnfinishedCharacterWaitsThenEndsAsReplacement) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.Decode("ab\xe2\x82"), L"ab") << "the cut character waits";
  EXPECT_EQ(decoder.Finish(), L"\uFFFD") << "and ends as one replacement";
  EXPECT_EQ(decoder.Decode("c"), L"c") << "nothing is left held after Finish";
}

// Only a console's screen buffer takes the UTF-16 path; a file, a pipe and
// NUL get bytes. Where the tests run in a console, a screen buffer of it
// must read back the characters written through ConsoleBuffer, cut
// wherever a flush fell.
TEST(ConsoleTest, OnlyAConsoleIsWrittenAsUtf16) {
  wchar_t directory[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, directory), 0u);
  const std::wstring name = std::wstring(directory) + L"zoruzi-console-test.txt";
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_NE(::CreatePipe(&read_end, &write_end, nullptr, 0), 0);
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(IsConsole(file)) << "a file";
  EXPECT_FALSE(IsConsole(write_end)) << "a pipe";
  EXPECT_FALSE(IsConsole(nul)) << "NUL";
  EXPECT_FALSE(IsConsole(nullptr)) << "no handle";
  EXPECT_FALSE(IsConsole(INVALID_HANDLE_VALUE)) << "an invalid handle";
  for (const HANDLE handle : {file, read_end, write_end, nul}) ::CloseHandle(handle);

  const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    // The run in a terminal (ctest's ConsoleTest.InATerminal) must have one.
    ASSERT_EQ(std::getenv("ZORUZI_EXPECT_CONSOLE"), nullptr) << "no console in the terminal";
    GTEST_SKIP() << "not in a console (under wine, one needs a terminal)";
  }
  EXPECT_TRUE(IsConsole(screen)) << "a console's screen buffer";
  // A screen buffer of its own, so that what the test writes is all it holds.
  const HANDLE buffer = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                    CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(buffer, INVALID_HANDLE_VALUE);
  const std::string line = "---- INI File to process ----> C:\\DONN\xc3\x89" "ES\\R\xc3\x89GLAGES.INI";
  {
    ConsoleBuffer out(buffer);
    std::ostream stream(&out);
    // A flush between the two bytes of an É.
    stream.write(line.data(), 36);
    stream.flush();
    stream.write(line.data() + 36, static_cast<std::streamsize>(line.size() - 36));
    stream << "\r\n";
    EXPECT_TRUE(stream.flush()) << "the console took the text";
  }
  const std::wstring expected = Widen(line);
  std::wstring shown(expected.size(), L'\0');
  DWORD read = 0;
  ASSERT_NE(::ReadConsoleOutputCharacterW(buffer, shown.data(), static_cast<DWORD>(shown.size()),
                                          COORD{0, 0}, &read),
            0);
  shown.resize(read);
  EXPECT_EQ(Narrow(shown), line);
  ::CloseHandle(buffer);
  ::CloseHandle(screen);
}

}  // namespace
}  // namespace zoruzi::host
