/*
 * Checks both conversions and the directory cut against tables of literal pairs, going on to the
 * next row even after one fails.
 */
#include "host/windows/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoruzi::host {
namespace {

TEST(WideTextTest, RoundTripsAndReplacesWhatIsNotText) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  // Each row must convert both ways; U+1F600 takes four bytes in UTF-8 and a surrogate pair in
  // UTF-16.
  const std::vector<Case> cases = {
      {"empty", "", L""},
      {"ASCII", "C:\\NET\\PROTOCOL.INI", L"C:\\NET\\PROTOCOL.INI"},
      {"two-byte letters", "\xc3\xa9t\xc3\xa9.ini", L"\u00e9t\u00e9.ini"},
      {"outside the first plane", "\xf0\x9f\x98\x80", L"\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widen(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(Narrow(c.utf16), c.utf8) << c.name;
  }
  // Replacement loses the original, so these inputs are tested one way only. The literal is split
  // because "\xffb" would take the b as a further hex digit.
  EXPECT_EQ(Widen("a\xff" "b"), L"a\uFFFDb") << "a byte that begins nothing";
  EXPECT_EQ(Narrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xef\xbf\xbd" "b")
      << "a lone surrogate";
}

TEST(WideTextTest, DirectoryOf) {
  struct Case {
    std::wstring name;
    std::wstring directory;
  };
  const std::vector<Case> cases = {
      {L"A.INI", L"."},
      {L"NET\\A.INI", L"NET"},
      {L"NET/SUB/A.INI", L"NET/SUB"},
      {L"C:\\NET\\PROTOCOL.INI", L"C:\\NET"},
      {L"C:\\A.INI", L"C:\\"},
      {L"C:/A.INI", L"C:/"},
      {L"C:A.INI", L"C:"},
      {L"\\A.INI", L"\\"},
      {L"\\\\server\\share\\A.INI", L"\\\\server\\share"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.name), c.directory) << Narrow(c.name);
  }
}

}  // namespace
}  // namespace zoruzi::host
