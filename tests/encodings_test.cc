// Files as Windows tools write them, run through the real binary: behind a
// byte-order mark, and as UTF-16.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/encoded_files.h"
#include "tests/expected_console.h"

namespace zoruzi::testing {
namespace {

using namespace std::string_literals;

class EncodingsTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& ini, const std::string& pattern,
                std::vector<std::string> options_first = {}) {
    WriteFile(dir_ / "a.ini", ini);
    WriteFile(dir_ / "p.pat", pattern);
    RunOptions options;
    options.working_directory = dir_.path();
    options_first.insert(options_first.end(), {"a.ini", "p.pat"});
    return RunBinary(options_first, options);
  }
  std::string Written() const { return ReadFile(dir_ / "a.ini"); }
  std::vector<std::string> Names() const { return ListDirectory(dir_.path()); }
  TempDir dir_;
};

// The mark is no part of line 1, so a header there is found; before, the
// mark's bytes made it "\xEF\xBB\xBF[boot]" and no directive could name it.
TEST_F(EncodingsTest, HeaderBehindTheMarkIsFound) {
  const std::string ini = "[boot]\r\nshell=command.com\r\n[386Enh]\r\nx=1\r\n";
  const std::string pattern =
      "[AddLine]\r\n[boot]\r\nadded=1\r\n\r\n[DeleteSection]\r\n[386Enh]\r\n";
  for (const NamedEncoding& e : kMarkedEncodings) {
    const RunResult run = Run(Encoded(e.encoding, ini), Encoded(e.encoding, pattern));
    EXPECT_EQ(run.exit_status, 0) << e.name;
    EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", 4)) << e.name;
    EXPECT_EQ(Written(), Encoded(e.encoding, "[boot]\r\nadded=1\r\nshell=command.com\r\n"))
        << e.name;
  }
}

// Characters beyond ASCII, a surrogate pair among them, come from the
// pattern file into a UTF-16 INI file whatever the pattern file's encoding.
TEST_F(EncodingsTest, CharactersCarryOverBetweenEncodings) {
  const std::string ini = "[Fen\xC3\xAAtre]\r\nk=\xE2\x82\xAC\r\n";
  const std::string pattern = "[AddLine]\r\n[Fen\xC3\xAAtre]\r\nsmile=\xF0\x9F\x98\x80\r\n";
  const std::string expected = "[Fen\xC3\xAAtre]\r\nsmile=\xF0\x9F\x98\x80\r\nk=\xE2\x82\xAC\r\n";
  for (const NamedEncoding& ini_encoding : kMarkedEncodings) {
    for (const NamedEncoding& pattern_encoding : kMarkedEncodings) {
      const std::string label = std::string(ini_encoding.name) + " from " + pattern_encoding.name;
      const RunResult run =
          Run(Encoded(ini_encoding.encoding, ini), Encoded(pattern_encoding.encoding, pattern));
      EXPECT_EQ(run.exit_status, 0) << label;
      EXPECT_EQ(Written(), Encoded(ini_encoding.encoding, expected)) << label;
    }
  }
}

// Nothing is written for a file that is not UTF-16 behind its mark, nor for
// a line that has no UTF-16 form: the run ends with 5, standard error says
// where and why, the INI file keeps its bytes and no temporary file is left.
TEST_F(EncodingsTest, InvalidUtf16IsRefusedAndTheFileLeftAsItWas) {
  struct Case {
    const char* name;
    std::string ini;
    std::string pattern;
    std::string reason;
  };
  const std::string le = Encoded(FileEncoding::kUtf16Le, "[S]\r\nk=v\r\n");
  const std::string be = Encoded(FileEncoding::kUtf16Be, "[S]\r\nk=v\r\n");
  const std::string add = Encoded(FileEncoding::kUtf16Le, "[AddLine]\r\n[S]\r\nx=1\r\n");
  const std::vector<Case> cases = {
      {"INI file of odd length", le + "x", add,
       "a.ini: not valid UTF-16: an odd number of bytes at byte 22"},
      {"INI file with a lone high surrogate", le + "\x3D\xD8\x61\0"s, add,
       "a.ini: line 3: not valid UTF-16: a lone surrogate at byte 22"},
      {"INI file with a lone low surrogate, big-endian", be + "\xDC\x00\0a"s, add,
       "a.ini: line 3: not valid UTF-16: a lone surrogate at byte 22"},
      {"INI file ending in a high surrogate", be + "\xD8\x3D", add,
       "a.ini: not valid UTF-16: a lone surrogate at byte 22"},
      {"pattern file of odd length", le, add + "x",
       "p.pat: not valid UTF-16: an odd number of bytes at byte 44"},
      {"pattern file with a lone surrogate", le, add + "\x00\xDC"s,
       "p.pat: not valid UTF-16: a lone surrogate at byte 44"},
      {"a pattern line that is not UTF-8", le, "[AddLine]\r\n[S]\r\ncaf\xE9\r\n",
       "a.ini: line 2 of the new text is not UTF-8, so the UTF-16 file cannot hold it"},
      {"an odd byte even with nothing to change", le + "x", "",
       "a.ini: not valid UTF-16: an odd number of bytes at byte 22"},
  };
  for (const Case& c : cases) {
    const RunResult run = Run(c.ini, c.pattern);
    EXPECT_EQ(run.exit_status, 5) << c.name;
    EXPECT_EQ(run.console, ErrorReport(5)) << c.name;
    EXPECT_EQ(run.errors, "zoruzi: " + c.reason + " (error 5)\n") << c.name;
    EXPECT_EQ(Written(), c.ini) << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "p.pat"})) << c.name;
  }
}

// Without its mark a UTF-16 file is bytes, as it always was: its NULs are
// dropped. The program never guesses an encoding.
TEST_F(EncodingsTest, Utf16WithoutAMarkIsReadAsBytes) {
  const RunResult run = Run("[\0S\0]\0\r\0\n\0"s, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Written(), "[S]\r\n\n\r\n");
}

// The change to a UTF-16 file is shown as its text, a line for a line, not
// as its bytes; a UTF-16 file with LF line ends keeps them.
TEST_F(EncodingsTest, DiffOfAUtf16FileShowsItsText) {
  for (const NamedEncoding& e : kMarkedEncodings) {
    const RunResult run = Run(Encoded(e.encoding, "[S]\nk=\xE2\x82\xAC\n"),
                              Encoded(e.encoding, "[AddLine]\r\n[S]\r\nx=1\r\n"));
    EXPECT_EQ(run.exit_status, 0) << e.name;
    EXPECT_EQ(Written(), Encoded(e.encoding, "[S]\nx=1\nk=\xE2\x82\xAC\n")) << e.name;
    const RunResult preview =
        Run(Encoded(e.encoding, "[S]\nk=\xE2\x82\xAC\n"),
            Encoded(e.encoding, "[AddLine]\r\n[S]\r\nx=1\r\n"), {"-n", "--diff"});
    const std::string report = FinalReport("A.INI", "P.PAT", 2);
    ASSERT_EQ(preview.console.substr(0, report.size()), report) << e.name;
    const std::string diff = preview.console.substr(report.size());
    if (e.encoding == FileEncoding::kUtf8Mark) {
      EXPECT_NE(diff.find("\n+x=1\n"), std::string::npos) << e.name << diff;
    } else {
      EXPECT_EQ(diff, "--- a.ini\n+++ a.ini\n@@ -1,2 +1,3 @@\n [S]\n+x=1\n k=\xE2\x82\xAC\n")
          << e.name;
    }
  }
}

// A file of one mark and no lines stays what it was: the mark is written.
TEST_F(EncodingsTest, MarkAloneIsKept) {
  for (const NamedEncoding& e : kMarkedEncodings) {
    const std::string mark = Encoded(e.encoding, "");
    const RunResult run = Run(mark, "[AddLine]\r\n[S]\r\nx=1\r\n");
    EXPECT_EQ(run.exit_status, 0) << e.name;
    EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", 0)) << e.name;
    EXPECT_EQ(Written(), mark) << e.name;
  }
}

}  // namespace
}  // namespace zoruzi::testing
