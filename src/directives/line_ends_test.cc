// The directives on files of each kind of line end: a DOS file (CR LF) keeps
// its bytes where a file read by LF (LF lines, or LF and CR LF mixed) is
// patched as a Linux admin expects; and the replace idiom, which must
// converge whatever the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directives/directives.h"
#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

using testing::PatchText;

enum class Kind { kCrLf, kLf, kMixed };

struct KindCase {
  const char* name;
  Kind kind;
};

const std::vector<KindCase> kKinds = {
    {"CR LF", Kind::kCrLf}, {"LF", Kind::kLf}, {"mixed", Kind::kMixed}};

// The lines joined with the kind's line ends; a mixed file has its first
// line in CR LF and the others in LF, so that most of its lines end in LF.
std::string Text(Kind kind, const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool crlf = kind == Kind::kCrLf || (kind == Kind::kMixed && i == 0);
    out += lines[i] + (crlf ? "\r\n" : "\n");
  }
  return out;
}

TEST(ReplaceIdiomTest, ConvergesAfterTheFirstRunInEveryKindOfFile) {
  struct Case {
    const char* name;
    std::vector<std::string> ini;
    std::vector<std::string> pattern;
    std::vector<std::string> first_run;
  };
  const std::vector<std::string> ini = {"[a]", "k=1", "[b]", "x=1"};
  const std::vector<Case> cases = {
      {"the section deleted and added",
       ini,
       {"[DeleteSection]", "[b]", "[AddSection]", "[b]", "x=1"},
       {"[a]", "k=1", "[b]", "x=1", " "}},
      {"a blank line between the blocks",
       ini,
       {"[DeleteSection]", "[b]", "", "[AddSection]", "[b]", "x=2"},
       {"[a]", "k=1", "[b]", "x=2", " "}},
      {"a section in the middle replaced",
       {"[a]", "k=1", "[b]", "x=1", "[c]", "z=1"},
       {"[DeleteSection]", "[b]", "[AddSection]", "[b]", "x=1"},
       {"[a]", "k=1", "[c]", "z=1", "[b]", "x=1", " "}},
  };
  for (const KindCase& k : kKinds) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " (" + k.name + ")";
      const std::string pattern = Text(Kind::kCrLf, c.pattern);
      std::string text = PatchText(Text(k.kind, c.ini), pattern);
      // The one-space separator of a DOS file is read back as empty; its
      // bytes are those the DOS rules write.
      EXPECT_EQ(text, Text(k.kind, c.first_run)) << what;
      for (int run = 2; run <= 5; ++run) {
        EXPECT_EQ(PatchText(text, pattern), text) << what << ": run " << run;
      }
    }
  }
}

TEST(ReplaceIdiomTest, OnlyTheHeaderDeletedCountsAsReplaced) {
  // What is no replacement keeps its leading separator line, in every kind.
  struct Case {
    const char* name;
    std::vector<std::string> pattern;
    std::vector<std::string> written;
  };
  const std::vector<std::string> ini = {"[a]", "k=1", "[b]", "x=1"};
  const std::vector<Case> cases = {
      {"another section deleted",
       {"[DeleteSection]", "[b]", "[AddSection]", "[c]", "y=1"},
       {"[a]", "k=1", " ", "[c]", "y=1", " "}},
      {"letter case counts, as in the lookup",
       {"[DeleteSection]", "[b]", "[AddSection]", "[B]", "x=1"},
       {"[a]", "k=1", " ", "[B]", "x=1", " "}},
      {"deleted after it is added",
       {"[AddSection]", "[c]", "y=1", "[DeleteSection]", "[c]"},
       {"[a]", "k=1", "[b]", "x=1", " "}},
      {"a section that was not there",
       {"[DeleteSection]", "[c]", "[AddSection]", "[c]", "y=1"},
       {"[a]", "k=1", "[b]", "x=1", " ", "[c]", "y=1", " "}},
  };
  for (const KindCase& k : kKinds) {
    for (const Case& c : cases) {
      EXPECT_EQ(PatchText(Text(k.kind, ini), Text(Kind::kLf, c.pattern)), Text(k.kind, c.written))
          << c.name << " (" << k.name << ")";
    }
  }
}

TEST(DeleteLineSectionTest, EmptyLinesEndItInADosFileOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> ini;
    std::vector<std::string> pattern;
    std::vector<std::string> dos;    // the CR LF file, as the DOS rules leave it
    std::vector<std::string> linux;  // the LF and the mixed file
  };
  const std::vector<std::string> php = {
      "[PHP]", "",        "; Maximum amount of memory", "memory_limit = 128M",
      "",      "[Other]", "memory_limit = 128M"};
  const std::vector<Case> cases = {
      {"a blank line and a comment between the header and the line",
       php,
       {"[DeleteLine]", "[PHP]", "memory_limit = 128M"},
       php,
       {"[PHP]", "", "; Maximum amount of memory", "", "[Other]", "memory_limit = 128M"}},
      {"the delete-and-add replace leaves one value",
       php,
       {"[DeleteLine]", "[PHP]", "memory_limit = 128M", "[AddLine]", "[PHP]",
        "memory_limit = 256M"},
       {"[PHP]", "memory_limit = 256M", "", "; Maximum amount of memory", "memory_limit = 128M", "",
        "[Other]", "memory_limit = 128M"},
       {"[PHP]", "memory_limit = 256M", "", "; Maximum amount of memory", "", "[Other]",
        "memory_limit = 128M"}},
      {"an empty statement deletes no empty line",
       {"[N]", "a=1", "", "b=2"},
       {"[DeleteLine]", "[N]", "", "b=2"},
       {"[N]", "a=1", "", "b=2"},
       {"[N]", "a=1", ""}},
      {"a header still ends it",
       {"[N]", "", "[M]", "a=1"},
       {"[DeleteLine]", "[N]", "a=1"},
       {"[N]", "", "[M]", "a=1"},
       {"[N]", "", "[M]", "a=1"}},
      {"an EOF line still ends it",
       {"[N]", "", "EOFX=1", "a=1"},
       {"[DeleteLine]", "[N]", "a=1"},
       {"[N]", "", "EOFX=1", "a=1"},
       {"[N]", "", "EOFX=1", "a=1"}},
  };
  for (const KindCase& k : kKinds) {
    for (const Case& c : cases) {
      EXPECT_EQ(PatchText(Text(k.kind, c.ini), Text(Kind::kLf, c.pattern)),
                Text(k.kind, k.kind == Kind::kCrLf ? c.dos : c.linux))
          << c.name << " (" << k.name << ")";
    }
  }
}

}  // namespace
}  // namespace zoruzi
