// End-to-end runs of the verbs with a SECTION or KEY beyond ASCII: on
// Windows, a file without a mark holds them in the machine's ANSI code page
// (the tests expect 1252, as Wine and western Windows have it); on POSIX
// the bytes typed are the bytes compared and written.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

class TypedNamesTest : public DirectoryTest {};

struct Outcome {
  int status;
  std::string output;  // standard output, then standard error
  std::string after;   // the file's bytes afterwards
};

struct NameCase {
  const char* name;
  std::string before;
  std::vector<std::string> args;  // the verb, "a.ini" and what follows
  Outcome windows;
  Outcome posix;
};

const std::string kLatin1 = "[R\xe9seau]\r\nk=1\r\n";
const std::string kAscii = "[S]\r\nk=1\r\n";
const std::string kUtf8 = "[R\xc3\xa9seau]\nk=1\n";

std::string Refused(const std::string& what, const std::string& name) {
  return "zoruzi: a.ini: " + what + " \"" + name +
         "\" cannot be written in the ANSI code page 1252, which the file is read in (error 5)\n";
}

TEST_F(TypedNamesTest, NamesBeyondAsciiAreTheFilesBytes) {
#ifdef _WIN32
  // The test program has no manifest of its own: its code page is the
  // system's, the one zoruzi.exe reads files without a mark in.
  if (::GetACP() != 1252) GTEST_SKIP() << "the cases are written for code page 1252";
#endif
  const std::vector<NameCase> cases = {
      {"a section in the code page is found",
       kLatin1,
       {"--get", "a.ini", "R\xc3\xa9seau", "k"},
       {0, "1\n", kLatin1},
       {4, "zoruzi: a.ini: no section \"R\xc3\xa9seau\"\n", kLatin1}},
      {"and set, not added again in UTF-8",
       kLatin1,
       {"--set", "a.ini", "r\xc3\xa9seau", "k", "2"},
       {0, "", "[R\xe9seau]\r\nk=2\r\n"},
       {0, "", kLatin1 + "\r\n[r\xc3\xa9seau]\r\nk=2\r\n"}},
      {"a new section and key are written in the code page",
       kAscii,
       {"--set", "a.ini", "R\xc3\xa9seau", "cl\xc3\xa9", "v"},
       {0, "", kAscii + "\r\n[R\xe9seau]\r\ncl\xe9=v\r\n"},
       {0, "", kAscii + "\r\n[R\xc3\xa9seau]\r\ncl\xc3\xa9=v\r\n"}},
      {"the euro sign is the code page's byte 80",
       "[S]\r\n\x80uro=1\r\nk=1\r\n",
       {"--del", "a.ini", "S", "\xe2\x82\xacuro"},
       {0, "", kAscii},
       {0, "", "[S]\r\n\x80uro=1\r\nk=1\r\n"}},
      {"a key the code page has no character for",
       kAscii,
       {"--set", "a.ini", "S", "\xe6\x97\xa5\xe6\x9c\xac", "v"},
       {5, Refused("KEY", "\xe6\x97\xa5\xe6\x9c\xac"), kAscii},
       {0, "", kAscii + "\xe6\x97\xa5\xe6\x9c\xac=v\r\n"}},
      {"a section only a look-alike would give (A with macron)",
       kAscii,
       {"--set", "a.ini", "\xc4\x80", "k", "v"},
       {5, Refused("SECTION", "\xc4\x80"), kAscii},
       {0, "", kAscii + "\r\n[\xc4\x80]\r\nk=v\r\n"}},
      {"refused for --get and --del too, not taken as missing",
       kLatin1,
       {"--get", "a.ini", "\xce\xa9"},
       {5, Refused("SECTION", "\xce\xa9"), kLatin1},
       {4, "zoruzi: a.ini: no section \"\xce\xa9\"\n", kLatin1}},
      {"the keys --section-has names are names too",
       "[S]\r\ncl\xe9=1\r\nk=1\r\n[S]\r\nk=2\r\n",
       {"--set", "a.ini", "S", "k", "9", "--section-has=cl\xc3\xa9=1"},
       {0, "", "[S]\r\ncl\xe9=1\r\nk=9\r\n[S]\r\nk=2\r\n"},
       {0, "", "[S]\r\ncl\xe9=1\r\nk=1\r\n[S]\r\nk=2\r\n\r\n[S]\r\ncl\xc3\xa9=1\r\nk=9\r\n"}},
      {"a file that holds UTF-8 without a mark is read as UTF-8",
       kUtf8,
       {"--set", "a.ini", "R\xc3\xa9seau", "k", "2"},
       {0, "", "[R\xc3\xa9seau]\nk=2\n"},
       {0, "", "[R\xc3\xa9seau]\nk=2\n"}},
      {"a file behind a UTF-8 mark holds names as typed",
       "\xef\xbb\xbf" + kAscii,
       {"--set", "a.ini", "S", "cl\xc3\xa9", "v"},
       {0, "", "\xef\xbb\xbf" + kAscii + "cl\xc3\xa9=v\r\n"},
       {0, "", "\xef\xbb\xbf" + kAscii + "cl\xc3\xa9=v\r\n"}},
  };
  for (const NameCase& c : cases) {
    Write("a.ini", c.before);
    const RunResult run = RunHere(c.args, {});
    const Outcome& expected = kWindowsHost ? c.windows : c.posix;
    EXPECT_EQ(run.exit_status, expected.status) << c.name;
    EXPECT_EQ(run.console + run.errors, expected.output) << c.name;
    EXPECT_EQ(Read("a.ini"), expected.after) << c.name;
    EXPECT_EQ(Names(), std::vector<std::string>{"a.ini"}) << c.name;
  }
}

}  // namespace
}  // namespace zoruzi::testing
