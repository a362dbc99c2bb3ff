// End-to-end runs of patterns on INI files as a Linux server holds them
// (made in tests/support/real_files.h): a pattern that changes one key
// changes that key's lines only, byte for byte, whatever the file's
// indentation, trailing spaces, line ends and encoding; Python's configparser
// reads the result as before but for that key; a second run changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/encoded_files.h"
#include "tests/expected_console.h"
#include "tests/support/config_parser.h"
#include "tests/support/real_files.h"

namespace zoruzi::testing {
namespace {

// `text` with its one `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not one of a kind";
  return text.replace(at, from.size(), to);
}

// The lines of a unified diff that it takes out and puts in, "-" or "+"
// first, without the two lines that name the files.
std::vector<std::string> ChangedLines(const std::string& diff) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < diff.size()) {
    const std::size_t end = diff.find('\n', from);
    const std::string line = diff.substr(from, end - from);
    from = end == std::string::npos ? diff.size() : end + 1;
    if (line.starts_with("--- ") || line.starts_with("+++ ")) continue;
    if (line.starts_with("-") || line.starts_with("+")) lines.push_back(line);
  }
  return lines;
}

struct RealFileCase {
  const char* name;
  std::string text;               // UTF-8, before encoding
  std::string pattern;            // LF lines, as written on this system
  std::string from;               // the part of the text the run changes...
  std::string to;                 // ...and what it becomes
  std::vector<std::string> diff;  // the lines the diff takes out and puts in
  // For configparser: the section, key and value it must read afterwards,
  // all else as before; empty for a file it is not meant for (php.ini's
  // values, my.cnf's !includedir, smb.conf's indentation, which Samba
  // ignores and configparser reads as lines that run on).
  std::vector<std::string> reads;
};

// Each pattern deletes the key's line, old value and new, and adds the new
// one: so the second run deletes and adds the same line in the same place,
// and the file is left as it is.
std::vector<RealFileCase> RealFileCases() {
  return {
      {"php.ini with two CR LF lines",
       PhpIniLike(),
       "[DeleteLine]\n[Date]\ndate.timezone = UTC\ndate.timezone = Europe/Paris\n"
       "[AddLine]\n[Date]\ndate.timezone = Europe/Paris\n",
       "[Date]\ndate.timezone = UTC\n",
       "[Date]\ndate.timezone = Europe/Paris\n",
       {"-date.timezone = UTC", "+date.timezone = Europe/Paris"},
       {}},
      {"smb.conf with indented keys",
       SmbConfLike(),
       "[DeleteLine]\n[global]\n   min protocol = SMB2\n[AddLine]\n[global]\n   min protocol = "
       "SMB2\n",
       "[global]\n",
       "[global]\nmin protocol = SMB2\n",
       {"+min protocol = SMB2"},
       {}},
      {"setup.cfg with values over several lines",
       SetupCfgLike(),
       "[DeleteLine]\n[metadata]\nlicense = MIT\n[AddLine]\n[metadata]\nlicense = MIT\n",
       "[metadata]\n",
       "[metadata]\nlicense = MIT\n",
       {"+license = MIT"},
       {"metadata", "license", "MIT"}},
      {"my.cnf with !includedir",
       MyCnfLike(),
       "[DeleteLine]\n[mysqld]\nbind-address = 127.0.0.1\nbind-address = 0.0.0.0\n"
       "[AddLine]\n[mysqld]\nbind-address = 0.0.0.0\n",
       "[mysqld]\nbind-address = 127.0.0.1\n",
       "[mysqld]\nbind-address = 0.0.0.0\n",
       {"-bind-address = 127.0.0.1", "+bind-address = 0.0.0.0"},
       {}},
  };
}

class RealFilesTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.working_directory = dir_.path();
    return RunBinary(args, options);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

TEST_F(RealFilesTest, OneKeyChangedChangesItsLinesOnly) {
  const std::vector<NamedEncoding> encodings = {
      {FileEncoding::kPlain, "no mark"},
      {FileEncoding::kUtf8Mark, "UTF-8 with its mark"},
      {FileEncoding::kUtf16Le, "UTF-16 LE"},
  };
  for (const RealFileCase& c : RealFileCases()) {
    for (const NamedEncoding& e : encodings) {
      const std::string what = std::string(c.name) + ", " + e.name;
      const std::string before = Encoded(e.encoding, c.text);
      const std::string after = Encoded(e.encoding, Replaced(c.text, c.from, c.to));
      const std::string python_encoding =
          e.encoding == FileEncoding::kUtf16Le ? "utf-16" : "utf-8-sig";
      WriteFile(Path("a.ini"), before);
      WriteFile(Path("p.pat"), c.pattern);
      const ConfigParserView read_before = ReadWithConfigParser(dir_, "a.ini", python_encoding);

      // The php.ini-like file is over the DOS limit of 1200 lines.
      const std::vector<std::string> args = {"--max-ini-lines", "5000", "--diff", "a.ini", "p.pat"};
      const RunResult run = Run(args);
      ASSERT_EQ(run.exit_status, 0) << what << ": " << run.errors;
      EXPECT_EQ(run.errors, "") << what;
      EXPECT_EQ(ReadFile(Path("a.ini")), after) << what;
      const auto lines = [](const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      };
      const std::string report = FinalReport("A.INI", "P.PAT", lines(c.text));
      ASSERT_EQ(run.console.substr(0, report.size()), report) << what;
      EXPECT_EQ(ChangedLines(run.console.substr(report.size())), c.diff) << what;

      if (read_before.ran && !c.reads.empty()) {
        EXPECT_EQ(read_before.failure, "") << what << ": configparser reads the file before";
        ConfigParserView expected = read_before;
        expected.values[c.reads[0]][c.reads[1]] = c.reads[2];
        const ConfigParserView read_after = ReadWithConfigParser(dir_, "a.ini", python_encoding);
        EXPECT_EQ(read_after.failure, "") << what << ": configparser reads the file after";
        EXPECT_EQ(read_after.sections, read_before.sections) << what;
        EXPECT_EQ(read_after.values, expected.values) << what;
      }

      // A second run has nothing to change: the file is not written.
      const FileStamp written = StampOf(Path("a.ini"));
      const RunResult again = Run(args);
      EXPECT_EQ(again.exit_status, 0) << what << ": second run";
      EXPECT_EQ(again.console, FinalReport("A.INI", "P.PAT", lines(Replaced(c.text, c.from, c.to))))
          << what << ": second run, no diff";
      EXPECT_EQ(ReadFile(Path("a.ini")), after) << what << ": second run";
      EXPECT_EQ(StampOf(Path("a.ini")), written) << what << ": second run";
    }
  }
}

}  // namespace
}  // namespace zoruzi::testing
