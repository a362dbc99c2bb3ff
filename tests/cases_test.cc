// The worked examples, one folder each under tests/cases: a.ini and p.pat
// are handed to the binary, and a.ini must then hold expected.ini's bytes.
// Each runs again on its LF twins: the same lines with LF line ends, in the
// INI file, the pattern file or both; the INI file is then written with its
// own line ends. And so they must in every encoding a file may come in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/encoded_files.h"
#include "tests/expected_console.h"

namespace zoruzi::testing {
namespace {

int CountLines(const std::string& text, const std::string& line_end) {
  int lines = 0;
  for (std::size_t at = text.find(line_end); at != std::string::npos;
       at = text.find(line_end, at + line_end.size())) {
    ++lines;
  }
  return lines;
}

// The same text with LF line ends in place of CR LF.
std::string LfTwin(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) continue;
    out += text[i];
  }
  return out;
}

// What the case's LF twin must become: expected-lf.ini where the case has
// one (a file read by LF is patched by the Linux rules where they differ:
// an empty line ends no section of [DeleteLine]), else the LF twin of
// expected.ini.
std::string ExpectedOfLfTwin(const std::string& source) {
  if (FileExists(source + "/expected-lf.ini")) return ReadFile(source + "/expected-lf.ini");
  return LfTwin(ReadFile(source + "/expected.ini"));
}

struct Variant {
  const char* name;
  bool lf_ini;
  bool lf_pattern;
};

TEST(WorkedExamplesTest, EveryCaseWithEachLineEnd) {
  const std::vector<std::string> names = ListDirectory(ZORUZI_CASES_DIR);
  ASSERT_FALSE(names.empty());
  const std::vector<Variant> variants = {{"CR LF", false, false},
                                         {"LF twins", true, true},
                                         {"LF INI file", true, false},
                                         {"LF pattern", false, true}};
  for (const std::string& name : names) {
    const std::string source = std::string(ZORUZI_CASES_DIR) + "/" + name;
    for (const Variant& v : variants) {
      const std::string what = name + " (" + v.name + ")";
      TempDir dir;
      const std::string crlf_ini = ReadFile(source + "/a.ini");
      ASSERT_EQ(LfTwin(crlf_ini).find('\r'), std::string::npos) << what << ": CR LF lines only";
      const std::string ini = v.lf_ini ? LfTwin(crlf_ini) : crlf_ini;
      const std::string pattern = ReadFile(source + "/p.pat");
      const std::string expected =
          v.lf_ini ? ExpectedOfLfTwin(source) : ReadFile(source + "/expected.ini");
      WriteFile(dir / "a.ini", ini);
      WriteFile(dir / "p.pat", v.lf_pattern ? LfTwin(pattern) : pattern);
      RunOptions options;
      options.working_directory = dir.path();
      const std::string report = FinalReport("A.INI", "P.PAT", CountLines(crlf_ini, "\r\n"));

      // The preview first: the report and the diff of the real run, and the
      // file left as it was.
      const FileStamp before = StampOf(dir / "a.ini");
      const RunResult preview = RunBinary({"-n", "--diff", "a.ini", "p.pat"}, options);
      EXPECT_EQ(preview.exit_status, 0) << what;
      EXPECT_EQ(preview.errors, "") << what;
      EXPECT_EQ(ReadFile(dir / "a.ini"), ini) << what << ": a dry run writes nothing";
      EXPECT_EQ(StampOf(dir / "a.ini"), before) << what << ": a dry run writes nothing";

      const RunResult run = RunBinary({"--diff", "a.ini", "p.pat"}, options);
      EXPECT_EQ(run.exit_status, 0) << what;
      EXPECT_EQ(run.errors, "") << what << ": nothing on stderr on success";
      ASSERT_EQ(run.console.substr(0, report.size()), report) << what;
      EXPECT_EQ(ReadFile(dir / "a.ini"), expected) << what;
      EXPECT_EQ(preview.console, run.console) << what << ": the preview shows the real run";
      const std::string diff = run.console.substr(report.size());
      EXPECT_EQ(ApplyWithPatch(dir.path(), ini, diff), expected) << what << ": the diff\n" << diff;

      // A second run with nothing to do changes, in a DOS file, only the
      // one-space lines that set off an added section (it trims them); an
      // LF file's lines keep the bytes they were read as, so it changes
      // nothing. After that, nothing: the file is then not written at all.
      const std::string line_end = v.lf_ini ? "\n" : "\r\n";
      std::string trimmed = expected;
      for (std::size_t at = trimmed.find(line_end + " " + line_end);
           !v.lf_ini && at != std::string::npos;
           at = trimmed.find(line_end + " " + line_end, at)) {
        trimmed.erase(at + line_end.size(), 1);
      }
      if (!v.lf_ini && trimmed.starts_with(" " + line_end)) trimmed.erase(0, 1);
      WriteFile(dir / "empty.pat", "");
      for (const int round : {2, 3}) {
        const FileStamp written = StampOf(dir / "a.ini");
        const bool changes = round == 2 && trimmed != expected;
        const RunResult again = RunBinary({"a.ini", "empty.pat"}, options);
        EXPECT_EQ(again.exit_status, 0) << what << ": round " << round;
        EXPECT_EQ(again.console, FinalReport("A.INI", "EMPTY.PAT", CountLines(trimmed, line_end)))
            << what << ": round " << round;
        EXPECT_EQ(ReadFile(dir / "a.ini"), trimmed) << what << ": round " << round;
        if (!changes) {
          EXPECT_EQ(StampOf(dir / "a.ini"), written)
              << what << ": round " << round << ": an unchanged file is not written";
        }
      }
      EXPECT_EQ(ListDirectory(dir.path()),
                (std::vector<std::string>{"a.ini", "empty.pat", "p.pat"}))
          << what;
    }
  }
}

// Each case as Windows tools write it: the INI file behind a UTF-8 mark or as
// UTF-16 of either byte order, with CR LF or LF line ends, and the pattern
// file in any encoding. The lines are the same; the INI file is written back
// in its own encoding and line ends, and a run with nothing to change leaves
// it as it is.
TEST(WorkedExamplesTest, EveryCaseInEveryEncoding) {
  const std::vector<NamedEncoding> pattern_encodings = {
      {FileEncoding::kPlain, "plain"},
      {FileEncoding::kUtf8Mark, "UTF-8 with its mark"},
      {FileEncoding::kUtf16Le, "UTF-16 LE"},
      {FileEncoding::kUtf16Be, "UTF-16 BE"},
  };
  for (const std::string& name : ListDirectory(ZORUZI_CASES_DIR)) {
    const std::string source = std::string(ZORUZI_CASES_DIR) + "/" + name;
    const std::string crlf_ini = ReadFile(source + "/a.ini");
    const std::string pattern = ReadFile(source + "/p.pat");
    const std::string crlf_expected = ReadFile(source + "/expected.ini");
    for (const bool lf : {false, true}) {
      const std::string ini = lf ? LfTwin(crlf_ini) : crlf_ini;
      const std::string expected = lf ? ExpectedOfLfTwin(source) : crlf_expected;
      for (const NamedEncoding& ini_encoding : kMarkedEncodings) {
        for (const NamedEncoding& pattern_encoding : pattern_encodings) {
          const std::string what = name + ", INI file " + ini_encoding.name +
                                   (lf ? " with LF" : "") + ", pattern " + pattern_encoding.name;
          TempDir dir;
          WriteFile(dir / "a.ini", Encoded(ini_encoding.encoding, ini));
          WriteFile(dir / "p.pat", Encoded(pattern_encoding.encoding, pattern));
          RunOptions options;
          options.working_directory = dir.path();
          const RunResult run = RunBinary({"a.ini", "p.pat"}, options);
          EXPECT_EQ(run.exit_status, 0) << what;
          EXPECT_EQ(run.errors, "") << what;
          EXPECT_EQ(run.console, FinalReport("A.INI", "P.PAT", CountLines(crlf_ini, "\r\n")))
              << what;
          const std::string written = Encoded(ini_encoding.encoding, expected);
          EXPECT_EQ(ReadFile(dir / "a.ini"), written) << what;
          // A one-space line that sets off an added section is trimmed by the
          // next run; any other text is left alone.
          const std::string line_end = lf ? "\n" : "\r\n";
          if ((line_end + expected).find(line_end + " " + line_end) != std::string::npos) continue;
          WriteFile(dir / "empty.pat", "");
          const FileStamp before = StampOf(dir / "a.ini");
          EXPECT_EQ(RunBinary({"a.ini", "empty.pat"}, options).exit_status, 0) << what;
          EXPECT_EQ(StampOf(dir / "a.ini"), before) << what << ": an unchanged file is not written";
        }
      }
    }
  }
}

}  // namespace
}  // namespace zoruzi::testing
