// End-to-end runs of the real binary for the check that leaves a file
// alone when its new text is its own bytes: only then is it not written.
// A text that is the file's bytes but for one byte, or a prefix of them,
// must be written; a text put together from pattern lines that equals the
// file must not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

class UnchangedFileTest : public DirectoryTest {};

TEST_F(UnchangedFileTest, WrittenExactlyWhenTheBytesDiffer) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    std::string expected;  // the file's bytes after the run
  };
  const std::string dos = "[S]\r\na=1\r\nb=2\r\n";
  const std::string lf = "[S]\na=1\nb=2\n";
  const std::vector<Case> cases = {
      {"nothing to do", dos, "[DeleteLine]\r\n[S]\r\nc=3\r\n", dos},
      {"a line deleted and put back from the pattern",
       dos, "[DeleteLine]\r\n[S]\r\na=1\r\n[AddLine]\r\n[S]\r\na=1\r\n", dos},
      {"one byte differs, the size the same",
       dos, "[DeleteLine]\r\n[S]\r\na=1\r\n[AddLine]\r\n[S]\r\na=7\r\n",
       "[S]\r\na=7\r\nb=2\r\n"},
      {"the last line deleted: the file's first bytes",
       dos, "[DeleteLine]\r\n[S]\r\nb=2\r\n", "[S]\r\na=1\r\n"},
      {"read by LF, nothing to do", lf, "[DeleteLine]\r\n[S]\r\nc=3\r\n", lf},
      {"read by LF, a line deleted and put back",
       lf, "[DeleteLine]\r\n[S]\r\na=1\r\n[AddLine]\r\n[S]\r\na=1\r\n", lf},
      {"read by LF, the last line deleted", lf, "[DeleteLine]\r\n[S]\r\nb=2\r\n", "[S]\na=1\n"},
      {"read by LF, a last line without its end deleted",
       "[S]\na=1\nb=2", "[DeleteLine]\r\n[S]\r\nb=2\r\n", "[S]\na=1\n"},
  };
  for (const Case& c : cases) {
    Write("a.ini", c.ini);
    Write("p.pat", c.pattern);
    const FileStamp before = StampOf(Path("a.ini"));
    const RunResult run = RunHere({"--json", "a.ini", "p.pat"}, {});
    EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.errors;
    EXPECT_EQ(Read("a.ini"), c.expected) << c.name;
    const bool changed = c.expected != c.ini;
    EXPECT_NE(run.console.find(changed ? "\"changed\":true" : "\"changed\":false"),
              std::string::npos)
        << c.name << ": " << run.console;
    if (changed) {
      EXPECT_NE(StampOf(Path("a.ini")).id, before.id) << c.name << ": replaced";
    } else {
      EXPECT_EQ(StampOf(Path("a.ini")), before) << c.name << ": not written";
    }
  }
}

}  // namespace
}  // namespace zoruzi::testing
