// End-to-end runs of the key-level verbs on files holding bytes that no
// DOS rule should touch in them: a Ctrl-Z and what follows it are kept (a key
// added to the last section goes before it), a NUL makes the file no text
// file (refused, nothing written), and a line may be of any length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

using namespace std::string_literals;

class VerbBytesTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunHere(args, {}); }
};

TEST_F(VerbBytesTest, CtrlZAndTheBytesAfterItAreKept) {
  struct Case {
    const char* name;
    std::string ini;
    std::string written;  // after --set a.ini s n 1
    bool reverts;         // --del a.ini s n then gives the former bytes
  };
  const std::vector<Case> cases = {
      // The text a verb reads is empty: how a new section is laid out there
      // is the verbs' choice for an empty file; the bytes from the Ctrl-Z on
      // stay, last.
      {"CR LF, Ctrl-Z at the start", "\x1a[s]\r\nk=v\r\n", "", false},
      {"CR LF, Ctrl-Z in the middle", "[s]\r\nk=v\r\n\x1a\r\n[t]\r\nx=1\r\n",
       "[s]\r\nk=v\r\nn=1\r\n\x1a\r\n[t]\r\nx=1\r\n", true},
      {"CR LF, Ctrl-Z at the end", "[s]\r\nk=v\r\n\x1a", "[s]\r\nk=v\r\nn=1\r\n\x1a", true},
      {"CR LF, Ctrl-Z right after the last line's text", "[s]\r\nk=v\x1a",
       "[s]\r\nk=v\r\nn=1\r\n\x1a", false},
      // Read by LF a Ctrl-Z is a byte of its line; one that begins the last
      // line is the file's end mark, kept last.
      {"LF, Ctrl-Z at the start", "\x1a[s]\nk=v\n", "\x1a[s]\nk=v\n\n[s]\nn=1\n", false},
      {"LF, Ctrl-Z in the middle", "[s]\nk=v\n\x1a\n[t]\nx=1\n", "[s]\nk=v\n\x1a\nn=1\n[t]\nx=1\n",
       true},
      {"LF, Ctrl-Z at the end", "[s]\nk=v\n\x1a", "[s]\nk=v\nn=1\n\x1a", true},
      {"LF, Ctrl-Z and a line end at the end", "[s]\nk=v\n\x1a\n", "[s]\nk=v\nn=1\n\x1a\n", true},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    const RunResult set = Run({"--set", "a.ini", "s", "n", "1"});
    EXPECT_EQ(set.exit_status, 0) << c.name << set.errors;
    EXPECT_EQ(set.console + set.errors, "") << c.name;
    if (c.written.empty()) {
      // A new section and its key, with whatever line end, then the tail.
      const std::string written = Read("a.ini");
      const std::string end = written.substr(3, written.find("n=1") - 3);
      EXPECT_EQ(written, "[s]" + end + "n=1" + end + c.ini) << c.name;
    } else {
      EXPECT_EQ(Read("a.ini"), c.written) << c.name;
    }
    // Deleting the key again gives the former bytes back.
    EXPECT_EQ(Run({"--del", "a.ini", "s", "n"}).exit_status, 0) << c.name;
    if (c.reverts) {
      EXPECT_EQ(Read("a.ini"), c.ini) << c.name << ": --del";
    }
  }
  // What a DOS file holds after its Ctrl-Z is kept, not read.
  Write("a.ini", "[s]\r\nk=v\r\n\x1a\r\n[t]\r\nx=1\r\n");
  const RunResult hidden = Run({"--get", "a.ini", "t", "x"});
  EXPECT_EQ(hidden.exit_status, 4);
  EXPECT_EQ(hidden.errors, "zoruzi: a.ini: no section \"t\"\n");
  Write("a.ini", "[s]\nk=v\n\x1a\n[t]\nx=1\n");
  const RunResult seen = Run({"--get", "a.ini", "t", "x"});
  EXPECT_EQ(seen.exit_status, 0) << seen.errors;
  EXPECT_EQ(seen.console, "1\n");
}

TEST_F(VerbBytesTest, AFileHoldingANulIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* name;
    std::string ini;
    int offset;
  };
  const std::vector<Case> cases = {
      {"CR LF, NUL at the start", "\0[s]\r\nk=v\r\n"s, 0},
      {"CR LF, NUL in the middle", "[s]\r\nk=\0v\r\n"s, 7},
      {"CR LF, NUL at the end", "[s]\r\nk=v\r\n\0"s, 10},
      {"LF, NUL at the start", "\0[s]\nk=v\n"s, 0},
      {"LF, NUL in the middle", "[s]\nk=\0v\n"s, 6},
      {"LF, NUL at the end", "[s]\nk=v\n\0"s, 8},
      {"after a DOS Ctrl-Z", "[s]\r\nk=v\r\n\x1a\0"s, 11},
      {"UTF-16 LE, a unit U+0000", "\xff\xfe[\0s\0]\0\n\0k\0=\0\0\0\n\0"s, 14},
      {"UTF-16 BE, a unit U+0000", "\xfe\xff\0[\0s\0]\0\n\0\0\0k\0\n"s, 10},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"--set", "a.ini", "s", "k", "w"},
          std::vector<std::string>{"--get", "a.ini", "s", "k"}}) {
      const std::string what = std::string(c.name) + ", " + verb[0];
      Write("a.ini", c.ini);
      const FileStamp before = StampOf(Path("a.ini"));
      const RunResult run = Run(verb);
      EXPECT_EQ(run.exit_status, 5) << what;
      EXPECT_EQ(run.console, "") << what;
      EXPECT_EQ(run.errors, "zoruzi: a.ini: holds a NUL byte (at offset " +
                                std::to_string(c.offset) + "), so it is no text file (error 5)\n")
          << what;
      EXPECT_EQ(Read("a.ini"), c.ini) << what;
      EXPECT_EQ(StampOf(Path("a.ini")), before) << what << ": not written";
    }
  }
}

TEST_F(VerbBytesTest, LinesOfAnyLength) {
  const std::string long_text(40000, 'x');
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> verb;
    std::string console;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"before the first header",
       "; " + long_text + "\n[s]\nk=v\n",
       {"--set", "a.ini", "s", "k", "w"},
       "",
       "; " + long_text + "\n[s]\nk=w\n"},
      {"in the section, CR LF",
       "[s]\r\n; " + long_text + "\r\nk=v\r\n",
       {"--set", "a.ini", "s", "k", "w"},
       "",
       "[s]\r\n; " + long_text + "\r\nk=w\r\n"},
      {"the value got",
       "[s]\nk=" + long_text + "\n",
       {"--get", "a.ini", "s", "k"},
       long_text + "\n",
       "[s]\nk=" + long_text + "\n"},
      {"the line deleted",
       "[s]\nk=" + long_text + "\nj=1\n",
       {"--del", "a.ini", "s", "k"},
       "",
       "[s]\nj=1\n"},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    const RunResult run = Run(c.verb);
    EXPECT_EQ(run.exit_status, 0) << c.name << run.errors;
    EXPECT_EQ(run.console, c.console) << c.name;
    EXPECT_EQ(Read("a.ini"), c.written) << c.name;
  }
}

}  // namespace
}  // namespace zoruzi::testing
