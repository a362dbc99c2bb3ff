// End-to-end runs of pattern files on INI files as Linux keeps them (LF
// lines, or LF and CR LF lines mixed) beside the same lines as a DOS file
// (CR LF): what the binary writes, prints and leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/expected_console.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

class LinuxFilesTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunHere(args, {}); }
};

struct FileKind {
  const char* name;
  std::string end;    // the line end of every line but the first
  std::string first;  // the first line's
};

const std::vector<FileKind> kKinds = {
    {"CR LF", "\r\n", "\r\n"}, {"LF", "\n", "\n"}, {"mixed", "\n", "\r\n"}};

std::string Text(const FileKind& kind, const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i == 0 ? kind.first : kind.end);
  return out;
}

// [DeleteSection] + [AddSection] of one section: the file converges at the
// first run, so the second leaves it unwritten (its inode and time stamp),
// and -v tells what each step did.
TEST_F(LinuxFilesTest, ReplaceIdiomRunTwiceWritesOnce) {
  const std::string pattern = "[DeleteSection]\n[b]\n[AddSection]\n[b]\nx=1\n";
  for (const FileKind& kind : kKinds) {
    Write("a.ini", Text(kind, {"[a]", "k=1", "[b]", "x=1"}));
    Write("p.pat", pattern);
    const RunResult first = Run({"-v", "a.ini", "p.pat"});
    EXPECT_EQ(first.exit_status, 0) << kind.name << first.errors;
    EXPECT_EQ(first.console, FinalReport("A.INI", "P.PAT", 4)) << kind.name;
    EXPECT_EQ(first.errors,
              "p.pat:1: [DeleteSection] [b]: found at line 3; 2 lines deleted\n"
              "p.pat:3: [AddSection] [b]: not found; 3 lines added\n")
        << kind.name;
    const std::string written = Text(kind, {"[a]", "k=1", "[b]", "x=1", " "});
    EXPECT_EQ(Read("a.ini"), written) << kind.name;

    const FileStamp before = StampOf(Path("a.ini"));
    const RunResult second = Run({"-v", "a.ini", "p.pat"});
    EXPECT_EQ(second.exit_status, 0) << kind.name << second.errors;
    EXPECT_EQ(second.console, FinalReport("A.INI", "P.PAT", 5)) << kind.name;
    EXPECT_EQ(second.errors,
              "p.pat:1: [DeleteSection] [b]: found at line 3; 3 lines deleted\n"
              "p.pat:3: [AddSection] [b]: not found; 3 lines added\n")
        << kind.name;
    EXPECT_EQ(Read("a.ini"), written) << kind.name << ": second run";
    EXPECT_EQ(StampOf(Path("a.ini")), before) << kind.name << ": the second run writes nothing";
  }
}

// php.ini's [PHP] has a blank line and comments between its header and its
// keys: [DeleteLine] finds the key in a file read by LF, and a DOS file keeps
// the DOS rule (an empty line ends the section), byte for byte.
TEST_F(LinuxFilesTest, DeleteLineLooksPastBlankLinesInAFileReadByLf) {
  const std::vector<std::string> ini = {"[PHP]",
                                        "",
                                        "; Maximum amount of memory",
                                        "memory_limit = 128M",
                                        "",
                                        "[CLI Server]",
                                        "memory_limit = 128M"};
  const std::string pattern =
      "[DeleteLine]\n[PHP]\nmemory_limit = 128M\n\n[AddLine]\n[PHP]\nmemory_limit = 256M\n";
  for (const FileKind& kind : kKinds) {
    const bool dos = std::string(kind.name) == "CR LF";
    Write("php.ini", Text(kind, ini));
    Write("p.pat", pattern);
    const RunResult run = Run({"-v", "php.ini", "p.pat"});
    EXPECT_EQ(run.exit_status, 0) << kind.name << run.errors;
    EXPECT_EQ(run.console, FinalReport("PHP.INI", "P.PAT", 7)) << kind.name;
    EXPECT_EQ(run.errors, std::string("p.pat:1: [DeleteLine] [PHP]: found at line 1; ") +
                              (dos ? "nothing changed\n" : "1 line deleted\n") +
                              "p.pat:5: [AddLine] [PHP]: found at line 1; 1 line added\n")
        << kind.name;
    std::vector<std::string> written = {"[PHP]", "memory_limit = 256M", "",
                                        "; Maximum amount of memory"};
    if (dos) written.push_back("memory_limit = 128M");
    written.insert(written.end(), {"", "[CLI Server]", "memory_limit = 128M"});
    EXPECT_EQ(Read("php.ini"), Text(kind, written)) << kind.name;
  }
}

}  // namespace
}  // namespace zoruzi::testing
