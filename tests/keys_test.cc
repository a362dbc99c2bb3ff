// End-to-end runs of the key-level verbs (--set, --del, --get, --merge) on
// files like those a server holds, made here: what a user sees, the bytes
// written, and what Python's configparser then reads from them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/encoded_files.h"
#include "tests/support/config_parser.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

// --- realistic files ---------------------------------------------------------

const std::string kPhpIni =
    "[PHP]\n"
    "\n"
    ";;;;;;;;;;;;;;;;;;;\n"
    "; About php.ini   ;\n"
    ";;;;;;;;;;;;;;;;;;;\n"
    "engine = On\n"
    "short_open_tag = Off\n"
    "\n"
    "; Maximum amount of memory a script may consume\n"
    "; http://php.net/memory-limit\n"
    "memory_limit = 128M\n"
    "\n"
    "error_reporting = E_ALL & ~E_DEPRECATED & ~E_STRICT\n"
    "display_errors = Off\n"
    "\n"
    "[CLI Server]\n"
    "; Whether the CLI web server uses ANSI color coding in its terminal output.\n"
    "cli_server.color = On\n"
    "\n"
    "[Date]\n"
    "; Defines the default timezone used by the date functions\n"
    ";date.timezone =\n"
    "\n"
    "[mail function]\n"
    "SMTP = localhost\n"
    "smtp_port = 25\n";

// The indents differ on purpose: the keys have three spaces but the last key of [global] has a
// tab, so the case that sets "log level" can tell that a new line copies the indent of the last
// key and not of the first. The blanks after the server string must stay too, since the line diffs
// compare whole lines.
const std::string kSmbConf =
    "#======================= Global Settings =======================\n"
    "\n"
    "[global]\n"
    "   workgroup = WORKGROUP\n"
    "   server string = %h server (Samba, Ubuntu)   \n"
    "   max log size = 1000\n"
    "\tlog file = /var/log/samba/log.%m\n"
    "\n"
    "#======================= Share Definitions =======================\n"
    "\n"
    "[homes]\n"
    "   comment = Home Directories\n"
    "   browseable = no\n";

// Here values run on over indented lines. configparser joins them with line feeds and drops the
// indent, so install_requires reads as an empty first line, then "requests>=2.0", then "click".
// Setting or deleting that key has to take all three lines of the file with it.
const std::string kSetupCfg =
    "[metadata]\n"
    "name = example\n"
    "version = 1.0\n"
    "\n"
    "[options]\n"
    "packages = find:\n"
    "install_requires =\n"
    "    requests>=2.0\n"
    "    click\n"
    "python_requires = >=3.8\n"
    "\n"
    "[options.entry_points]\n"
    "console_scripts =\n"
    "    example = example.cli:main\n";

const std::string kSystemIni =
    "[boot]\r\n"
    "shell=progman.exe\r\n"
    "system.drv=system.drv  \r\n"
    "\r\n"
    "[386Enh]\r\n"
    "device=*vpd\r\n"
    "EGA80WOA.FON=EGA80WOA.FON\r\n"
    "device=*int13\r\n";

// php.ini as Debian ships it holds LF lines and two CR LF ones.
const std::string kMixedPhpIni = [] {
  // This starts from a finished kPhpIni because objects at namespace scope in one source file are
  // initialised in the order they are defined; moving this constant above kPhpIni would copy a
  // string not yet built.
  std::string text = kPhpIni;
  for (const char* line : {"engine = On\n", "; http://php.net/memory-limit\n"}) {
    // The index of the line's final LF: where the line starts, plus its length, less one. It is
    // looked up anew for each line, so the byte the first replacement adds does not put the second
    // one off.
    const std::size_t at = text.find(line) + std::string(line).size() - 1;
    text.replace(at, 1, "\r\n");
  }
  return text;
}();

// Written in UTF-8, where \xc3\xa9 is one accented letter. RealFiles() encodes it, and TextOf()
// turns the file's bytes back into this form so that the diffs can be compared as text.
const std::string kUtf16Text = "[Strings]\r\nName=Caf\xc3\xa9\r\n\r\n[Other]\r\nk=1\r\n";

struct RealFile {
  const char* name;
  // The exact content written to disk before each case, byte order mark included where there is
  // one.
  std::string bytes;
  // A Python codec name. "utf-8-sig" reads plain UTF-8 and drops a leading byte order mark if
  // there is one; "utf-16" takes the byte order from the mark.
  const char* python_encoding;  // how configparser is to read it
  // A key given twice in a section of a CR LF file: configparser takes the
  // last value, --get the first, as the Windows profile functions do
  // (section, key, value).
  std::vector<std::string> first_of_two;
};

// Builds a new vector at each call. FileNamed() returns a reference into such a vector, so a
// caller has to keep it in a variable for as long as it uses the entry.
std::vector<RealFile> RealFiles() {
  return {{"php.ini", kPhpIni, "utf-8-sig", {}},
          {"smb.conf", kSmbConf, "utf-8-sig", {}},
          {"setup.cfg", kSetupCfg, "utf-8-sig", {}},
          {"SYSTEM.INI", kSystemIni, "utf-8-sig", {"386Enh", "device", "*vpd"}},
          {"mixed.ini", kMixedPhpIni, "utf-8-sig", {}},
          {"utf16.ini", Encoded(FileEncoding::kUtf16Le, kUtf16Text), "utf-16", {}}};
}

// --- helpers -----------------------------------------------------------------

std::vector<std::string> LinesOf(const std::string& text) {
  // Each piece keeps its line end, so a line that differs only in CR LF against LF counts as
  // changed. A last line without LF is a piece of its own: "a\nb" gives "a\n" and "b". Empty text
  // gives no lines.
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(from, stop - from));
    from = stop;
  }
  return lines;
}

// The lines that differ between `a` and `b`, as "-line" and "+line", by a
// longest common subsequence (the files are small).
std::vector<std::string> LineDiff(const std::string& a, const std::string& b) {
  // Both sides are split with their line ends, which is why the expected diffs in EditCases()
  // spell out \n or \r\n.
  const std::vector<std::string> x = LinesOf(a), y = LinesOf(b);
  // common[i][j] is the length of the longest common subsequence of x from i on and y from j on.
  // The extra row and column stay 0 and stand for a side that has run out, so the fill below needs
  // no bounds check.
  std::vector<std::vector<int>> common(x.size() + 1, std::vector<int>(y.size() + 1, 0));
  // Filled from the end, because a cell needs the ones below and to the right of it. The test
  // comes before the decrement, so the unsigned index reaches 0 without wrapping round first.
  for (std::size_t i = x.size(); i-- > 0;) {
    for (std::size_t j = y.size(); j-- > 0;) {
      common[i][j] = x[i] == y[j] ? common[i + 1][j + 1] + 1
                                  : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::vector<std::string> out;
  std::size_t i = 0, j = 0;
  // Walks forward from the start of both texts, each time taking the step that keeps the longest
  // common rest. The loop goes on until both sides are used up, so lines left over on one side are
  // still reported.
  while (i < x.size() || j < y.size()) {
    // Equal lines are stepped over together, which never shortens the common subsequence. Among
    // repeated lines, such as blank ones, this fixes which copy is reported as added or deleted.
    if (i < x.size() && j < y.size() && x[i] == y[j]) {
      ++i, ++j;
    } else if (j < y.size() && (i == x.size() || common[i][j + 1] > common[i + 1][j])) {
      // An added line comes first only if skipping it keeps strictly more in common; on a tie the
      // deletion wins. For a,b against a,c both counts are 0 after the a, so the result is "-b",
      // "+c", the order the cases expect. The check for i at the end comes first and keeps
      // common[i + 1] from being read past the last row.
      out.push_back("+" + y[j++]);
    } else {
      out.push_back("-" + x[i++]);
    }
  }
  return out;
}

// Lowers ASCII letters only, without the locale. The bytes of a UTF-8 character beyond ASCII lie
// outside A to Z and pass through unchanged. It is used to match configparser, which by default
// turns option names to lower case.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

class KeysTest : public DirectoryTest {
 protected:
  // The input is empty unless a test gives one; the merge test uses it to hand over a fragment on
  // the standard input.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunHere(args, {}, input);
  }
};

// --- --set and --del -----------------------------------------------------------

struct EditCase {
  // Added to each failed check, since one test runs through all the cases and the name is what
  // tells them apart.
  const char* name;
  // Has to match a name there exactly, or FileNamed() throws.
  const char* file;  // one of RealFiles()
  // The file name is put in after the first element, so {"--del", "PHP", "short_open_tag"} is run
  // as --del php.ini PHP short_open_tag. Options placed at the end stay at the end.
  std::vector<std::string> verb;  // the verb and its arguments after FILE
  // Whole lines with their line ends, in the order LineDiff() gives them: for a replaced line the
  // "-" entry stands before the "+" one. Lines not listed here must come out as they went in.
  std::vector<std::string> changed;  // the line diff, UTF-8 for a UTF-16 file
  // For --set, what configparser must read afterwards (section, key, value);
  // everything else it reads must be as before.
  std::vector<std::string> reads;
};

const std::vector<EditCase>& EditCases() {
  // Built once, at the first call, and kept until the program ends, so the reference returned
  // stays valid. The cases for one file do not build on each other, as the test writes the file
  // anew for each. Still, the first case of a file has to be a --set, because the test keeps
  // configparser's view of the file from that one.
  static const std::vector<EditCase> cases = {
      {"a value replaced keeps its spacing", "php.ini",
       {"--set", "PHP", "memory_limit", "256M"},
       {"-memory_limit = 128M\n", "+memory_limit = 256M\n"},
       {"PHP", "memory_limit", "256M"}},
      {"a new key after the section's last key, before its blank line", "php.ini",
       {"--set", "PHP", "max_execution_time", "30"},
       {"+max_execution_time = 30\n"},
       {"PHP", "max_execution_time", "30"}},
      {"a section holding only comments gets its key after the header", "php.ini",
       {"--set", "date", "date.timezone", "Europe/Paris", "--no-uncomment"},
       {"+date.timezone = Europe/Paris\n"},
       {"Date", "date.timezone", "Europe/Paris"}},
      {"a commented default takes the key in its place", "php.ini",
       {"--set", "date", "date.timezone", "Europe/Paris"},
       {"-;date.timezone =\n", "+date.timezone = Europe/Paris\n"},
       {"Date", "date.timezone", "Europe/Paris"}},
      {"a section named with a space, its key in capitals", "php.ini",
       {"--set", "mail function", "smtp", "mail.example.org"},
       {"-SMTP = localhost\n", "+SMTP = mail.example.org\n"},
       {"mail function", "smtp", "mail.example.org"}},
      {"a missing section is appended after one blank line", "php.ini",
       {"--set", "opcache", "opcache.enable", "1"},
       {"+\n", "+[opcache]\n", "+opcache.enable = 1\n"},
       {"opcache", "opcache.enable", "1"}},
      {"a key deleted", "php.ini", {"--del", "PHP", "short_open_tag"},
       {"-short_open_tag = Off\n"}, {}},
      {"a section deleted to the next header", "php.ini", {"--del", "cli server"},
       {"-[CLI Server]\n",
        "-; Whether the CLI web server uses ANSI color coding in its terminal output.\n",
        "-cli_server.color = On\n", "-\n"},
       {}},
      {"indented keys: the new one indented as the last", "smb.conf",
       {"--set", "global", "log level", "1"},
       {"+\tlog level = 1\n"},
       {"global", "log level", "1"}},
      {"a value with % and trailing blanks elsewhere kept", "smb.conf",
       {"--set", "homes", "browseable", "yes"},
       {"-   browseable = no\n", "+   browseable = yes\n"},
       {"homes", "browseable", "yes"}},
      {"a share deleted, the comment that introduces the next one kept", "smb.conf",
       {"--del", "global"},
       {"-[global]\n", "-   workgroup = WORKGROUP\n",
        "-   server string = %h server (Samba, Ubuntu)   \n", "-   max log size = 1000\n",
        "-\tlog file = /var/log/samba/log.%m\n", "-\n"},
       {}},
      {"continuation lines go with the value they held", "setup.cfg",
       {"--set", "options", "install_requires", "flask"},
       {"-install_requires =\n", "-    requests>=2.0\n", "-    click\n",
        "+install_requires = flask\n"},
       {"options", "install_requires", "flask"}},
      {"a key added beside continuation lines elsewhere", "setup.cfg",
       {"--set", "metadata", "author", "A. Person"},
       {"+author = A. Person\n"},
       {"metadata", "author", "A. Person"}},
      {"a key with its continuation lines deleted", "setup.cfg",
       {"--del", "options", "install_requires"},
       {"-install_requires =\n", "-    requests>=2.0\n", "-    click\n"}, {}},
      {"CR LF: the changed line ends in CR LF, the others as read", "SYSTEM.INI",
       {"--set", "boot", "shell", "explorer.exe"},
       {"-shell=progman.exe\r\n", "+shell=explorer.exe\r\n"},
       {"boot", "shell", "explorer.exe"}},
      {"CR LF: one more copy of a key, after its last one", "SYSTEM.INI",
       {"--add", "386enh", "DEVICE", "*vcd"},
       {"+DEVICE=*vcd\r\n"},
       {}},
      {"CR LF: a new section", "SYSTEM.INI",
       {"--set", "drivers", "wave", "speaker.drv"},
       {"+\r\n", "+[drivers]\r\n", "+wave=speaker.drv\r\n"}, {}},
      {"CR LF: every line of a key deleted", "SYSTEM.INI", {"--del", "386Enh", "device"},
       {"-device=*vpd\r\n", "-device=*int13\r\n"}, {}},
      {"mixed line ends: a changed line takes the end most lines have", "mixed.ini",
       {"--set", "PHP", "engine", "Off"},
       {"-engine = On\r\n", "+engine = Off\n"},
       {"PHP", "engine", "Off"}},
      {"mixed line ends: the CR LF lines left alone keep their CR", "mixed.ini",
       {"--set", "PHP", "memory_limit", "1G"},
       {"-memory_limit = 128M\n", "+memory_limit = 1G\n"},
       {"PHP", "memory_limit", "1G"}},
      {"UTF-16: the changed line in UTF-16", "utf16.ini",
       {"--set", "Strings", "Name", "Th\xc3\xa9"},
       {"-Name=Caf\xc3\xa9\r\n", "+Name=Th\xc3\xa9\r\n"},
       {"Strings", "name", "Th\xc3\xa9"}},
      {"UTF-16: a new key", "utf16.ini", {"--set", "Other", "j", "2"}, {"+j=2\r\n"},
       {"Other", "j", "2"}},
  };
  return cases;
}

const RealFile& FileNamed(const std::vector<RealFile>& files, const std::string& name) {
  for (const RealFile& file : files) {
    // One side is a std::string, so this compares the characters and not the pointers.
    if (file.name == name) return file;
  }
  // A misspelt file name in a case ends the test with this message instead of letting the case run
  // on the wrong file.
  throw std::runtime_error("no file " + name);
}

// Whether to decode is decided by the file as it was before the edit, not by the bytes given. If
// an edit lost the byte order mark or wrote another encoding, the decoded text would come out
// wrong and the diff would show it.
std::string TextOf(const RealFile& file, const std::string& bytes) {
  if (file.bytes.starts_with("\xFF\xFE")) {
    // The test's own decoding of UTF-16 LE, ASCII and two-byte characters.
    std::string text;
    // Starts behind the two bytes of the mark and takes two bytes at a time. An odd byte at the
    // end is left out here; the comparison with the re-encoded text in the edit test is what
    // catches one.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      // The low byte comes first. Going through unsigned char matters where char is signed: 0xE9
      // would otherwise become a negative number and fill the upper bits of the unit.
      const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                            static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
      if (unit < 0x80) {
        text += static_cast<char>(unit);
      } else {
        // Two-byte UTF-8, enough for units up to 0x7FF. For 0xE9 the upper bits give 0xC0 | 3 =
        // 0xC3 and the lower six give 0x80 | 0x29 = 0xA9, the \xc3\xa9 used in the expected lines.
        text += static_cast<char>(0xC0 | (unit >> 6));
        text += static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
    return text;
  }
  return bytes;
}

TEST_F(KeysTest, EditsOfRealisticFilesChangeOnlyTheirLines) {
  // Held in a variable for the whole test, because `file` below refers into it.
  const std::vector<RealFile> files = RealFiles();
  // What configparser read from each untouched file, kept so that Python is started for it once
  // per file and not once per case.
  std::map<std::string, ConfigParserView> before;  // by file
  for (const EditCase& c : EditCases()) {
    const RealFile& file = FileNamed(files, c.file);
    // Puts the original bytes back, so a case never sees the edit of the one before.
    Write(file.name, file.bytes);
    std::vector<std::string> args = {c.verb[0], file.name};
    args.insert(args.end(), c.verb.begin() + 1, c.verb.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, 0) << c.name;
    // A successful edit says nothing on either stream; the two are joined so that one check covers
    // both.
    EXPECT_EQ(run.console + run.errors, "") << c.name;
    const std::string after = Read(file.name);
    EXPECT_EQ(LineDiff(TextOf(file, file.bytes), TextOf(file, after)), c.changed) << c.name;
    // The diff alone would miss a damaged byte order mark or a stray last byte, since TextOf()
    // skips both. Encoding the decoded text again and comparing all the bytes catches them.
    if (file.bytes.starts_with("\xFF\xFE")) {
      EXPECT_EQ(after, Encoded(FileEncoding::kUtf16Le, TextOf(file, after))) << c.name;
    }

    // What configparser reads: as before, but for the key set.
    if (c.verb[0] == "--set" && !before.contains(file.name)) {
      // Written under a name of its own, because the file itself already holds the edited bytes at
      // this point.
      Write("before." + std::string(file.name), file.bytes);
      before[file.name] =
          ReadWithConfigParser(dir_, "before." + std::string(file.name), file.python_encoding);
    }
    // A copy, as the expected change is made in it below and must not reach later cases.
    // operator[] adds an empty view for a file not yet read, and the contains() test above would
    // then take it for one that was; this is why the first case of a file has to be a --set.
    ConfigParserView was = before[file.name];
    const ConfigParserView now = c.verb[0] == "--set"
                                     ? ReadWithConfigParser(dir_, file.name, file.python_encoding)
                                     : ConfigParserView{};
    // On a host where configparser could not be run, these checks are left out and the case still
    // stands on its diff.
    if (now.ran) {
      EXPECT_EQ(now.failure, "") << c.name;
      if (!c.reads.empty()) {
        // A section that was not there is expected at the end of the list, where --set appends it,
        // as with opcache. Names are compared with their case, so `reads` gives the file's own
        // spelling, "Date", even where the command said "date".
        if (std::find(was.sections.begin(), was.sections.end(), c.reads[0]) == was.sections.end()) {
          was.sections.push_back(c.reads[0]);
        }
        // The key is lowered as configparser does it, so a case may write it either way. Assigning
        // through operator[] serves both a changed value and a new key.
        was.values[c.reads[0]][Lower(c.reads[1])] = c.reads[2];
      } else {
        // Only a --set with no `reads` gets here, the new [drivers] section. Taking over the
        // result makes the two comparisons below hold by themselves, which leaves such a case to
        // the diff and to the check that reading did not fail.
        was = now;  // configparser cannot read duplicated keys; the diff said it
      }
      EXPECT_EQ(now.values, was.values) << c.name;
      EXPECT_EQ(now.sections, was.sections) << c.name;
    }

    // A second identical run finds nothing to do and leaves the file alone.
    const FileStamp stamp = StampOf(Path(file.name));
    // This holds for --add as well: the copy it added in the first run already has the value, so
    // the second run adds none.
    const RunResult again = Run(args);
    EXPECT_EQ(again.exit_status, 0) << c.name << " (second run)";
    EXPECT_EQ(again.console + again.errors, "") << c.name << " (second run)";
    EXPECT_EQ(StampOf(Path(file.name)), stamp) << c.name << " (second run)";
    EXPECT_EQ(Read(file.name), after) << c.name << " (second run)";
  }
}

// --- --get ---------------------------------------------------------------------

TEST_F(KeysTest, GetPrintsWhatConfigparserReads) {
  for (const RealFile& file : RealFiles()) {
    Write(file.name, file.bytes);
    const ConfigParserView view = ReadWithConfigParser(dir_, file.name, file.python_encoding);
    // Without configparser there is nothing to compare with, so the whole test is skipped at the
    // first file instead of passing without a check.
    if (!view.ran) GTEST_SKIP() << "no python3 with configparser on this host";
    // Stops the test here, since the sections and keys of a failed reading would say nothing about
    // --get.
    ASSERT_EQ(view.failure, "") << file.name;
    std::string sections;
    // --get with a file alone prints the section names one to a line, in the order configparser
    // lists them.
    for (const std::string& s : view.sections) sections += s + "\n";
    const RunResult listed = Run({"--get", file.name});
    EXPECT_EQ(listed.exit_status, 0) << file.name;
    EXPECT_EQ(listed.console, sections) << file.name;
    for (const std::string& section : view.sections) {
      std::string keys;
      for (const std::string& k : view.keys.at(section)) keys += k + "\n";
      const RunResult keys_run = Run({"--get", file.name, section});
      // --get prints keys as the file spells them, while configparser gives them in lower case, so
      // the output is lowered before comparing. The order of the keys is compared too.
      EXPECT_EQ(Lower(keys_run.console), keys) << file.name << " [" << section << "]";
      for (const std::string& k : view.keys.at(section)) {
        // The key is passed in configparser's lower case, so for a key like SMTP this also checks
        // that --get finds it whatever its case.
        const RunResult value = Run({"--get", file.name, section, k});
        const std::vector<std::string>& first = file.first_of_two;
        // True for one key in all the files, device in [386Enh]; its name in first_of_two is in
        // lower case to match k.
        const bool twice = !first.empty() && first[0] == section && first[1] == k;
        EXPECT_EQ(value.exit_status, 0) << file.name << " " << section << " " << k;
        // One LF is added after the value and nothing else. A value over several lines is printed
        // with its inner line feeds, so install_requires starts with an empty line.
        EXPECT_EQ(value.console, (twice ? first[2] : view.values.at(section).at(k)) + "\n")
            << file.name << " " << section << " " << k;
        // The copies differ: one line says so, and which one was printed.
        EXPECT_EQ(value.errors,
                  twice ? "zoruzi: " + std::string(file.name) + ": the key \"" + k + "\" has 2 copies "
                          "in section \"" + section + "\" that differ (lines 6, 8); printed line "
                          "6's (--all prints every one)\n"
                        : "")
            << file.name << " " << section << " " << k;
      }
    }
  }
}

TEST_F(KeysTest, GetFormatsAreReadBackByTheirReaders) {
  // The quote value gathers what a shell or JSON treats specially: a single quote, a dollar sign,
  // backquotes, double quotes, a backslash, a semicolon, an ampersand and a bar. The other two
  // keys cover an empty value and one that starts with a line feed.
  Write("a.ini",
        "[S]\n"
        "quote = it's $HOME `id` \"x\" \\; & |\n"
        "empty =\n"
        "multi =\n"
        "  one\n"
        "  two\n");
  const RunResult sh = Run({"--format=sh", "--get", "a.ini", "S"});
  EXPECT_EQ(sh.exit_status, 0);
  // Inside single quotes a shell expands nothing, so only the single quote itself needs care: the
  // string is closed, \' added, and the string opened again, which turns it's into 'it'\''s'. The
  // line feeds of multi stand as they are between the quotes.
  EXPECT_EQ(sh.console,
            "quote='it'\\''s $HOME `id` \"x\" \\; & |'\n"
            "empty=''\n"
            "multi='\none\ntwo'\n");
  const RunResult json = Run({"--format=json", "--get", "a.ini", "S"});
  // Compared as text, which also fixes the order of the keys and the blanks after the colons and
  // commas. Double quotes and backslashes get a backslash, and line feeds become \n.
  EXPECT_EQ(json.console,
            "{\"quote\": \"it's $HOME `id` \\\"x\\\" \\\\; & |\", \"empty\": \"\", "
            "\"multi\": \"\\none\\ntwo\"}\n");
  // The rest runs command lines through a POSIX shell, with single quotes, eval and printf.
  if (kWindowsHost) return;
  // The shell gives every value back as it was.
  const std::string script = "cd '" + dir_.path() + "' && eval \"$('" + std::string(ZORUZI_BINARY) +
                             "' --format=sh --get a.ini S)\" && printf '%s|%s|%s' \"$quote\" "
                             "\"$empty\" \"$multi\" >sh.out";
  ASSERT_EQ(std::system(script.c_str()), 0);
  // Of the three bars in a row the first ends the quote value; the other two are the separators
  // from printf, with the empty value between them. $HOME and `id` come back as written, so eval
  // has run neither.
  EXPECT_EQ(Read("sh.out"), "it's $HOME `id` \"x\" \\; & |||\none\ntwo");
  // With no section given, the JSON output is an array of the section names, which Python prints
  // as a list.
  const std::string python = "cd '" + dir_.path() + "' && '" + std::string(ZORUZI_BINARY) +
                             "' --format=json --get a.ini | python3 -c 'import json,sys; "
                             "print(json.load(sys.stdin))' >json.out";
  ASSERT_EQ(std::system(python.c_str()), 0);
  EXPECT_EQ(Read("json.out"), "['S']\n");
}

// --- --merge -----------------------------------------------------------------

TEST_F(KeysTest, MergeOfTwentyKeysEqualsTwentySets) {
  // The order matters: PHP, Date and opcache come up again after other sections, so the fragment
  // built below opens them twice. The list mixes keys that php.ini has, a commented default, new
  // keys and sections it lacks.
  const std::vector<std::vector<std::string>> sets = {
      {"PHP", "engine", "Off"},          {"PHP", "memory_limit", "512M"},
      {"PHP", "max_input_time", "60"},   {"PHP", "post_max_size", "8M"},
      {"PHP", "upload_max_filesize", "2M"}, {"PHP", "display_errors", "On"},
      {"CLI Server", "cli_server.color", "Off"}, {"Date", "date.timezone", "UTC"},
      {"Date", "date.default_latitude", "31.7667"}, {"mail function", "SMTP", "mx"},
      {"mail function", "mail.add_x_header", "Off"}, {"Session", "session.save_handler", "files"},
      {"Session", "session.use_strict_mode", "0"}, {"Session", "session.name", "PHPSESSID"},
      {"opcache", "opcache.enable", "1"}, {"opcache", "opcache.memory_consumption", "128"},
      {"PHP", "short_open_tag", "On"},   {"PHP", "error_log", "/var/log/php.log"},
      {"Date", "date.default_longitude", "35.2333"}, {"opcache", "opcache.jit", "tracing"},
  };
  Write("one_by_one.ini", kPhpIni);
  std::string fragment;
  // A value that is no section name in the list, so the first entry always gets its header.
  std::string section = "\x01";
  for (const std::vector<std::string>& set : sets) {
    const RunResult run = Run({"--set", "one_by_one.ini", set[0], set[1], set[2]});
    ASSERT_EQ(run.exit_status, 0) << set[1] << run.errors;
    // A header is written only when the section changes, which gives nine headers for the twenty
    // keys. Sorting the keys by section would change the order in which new ones are added, and
    // with it their places in the file.
    if (set[0] != section) fragment += "[" + set[0] + "]\n";
    section = set[0];
    fragment += set[1] + " = " + set[2] + "\n";
  }
  Write("fragment.ini", fragment);
  Write("merged.ini", kPhpIni);
  const RunResult merged = Run({"--merge", "merged.ini", "fragment.ini"});
  EXPECT_EQ(merged.exit_status, 0) << merged.errors;
  EXPECT_EQ(merged.console + merged.errors, "");
  // Byte for byte the same, so a merge has to place new keys and sections where single --set runs
  // put them, and not only hold the same values.
  EXPECT_EQ(Read("merged.ini"), Read("one_by_one.ini"));
  Write("piped.ini", kPhpIni);
  // The name "-" stands for the standard input.
  const RunResult piped = Run({"--merge", "piped.ini", "-"}, fragment);
  EXPECT_EQ(piped.exit_status, 0) << piped.errors;
  EXPECT_EQ(Read("piped.ini"), Read("one_by_one.ini"));
  Write("default.ini", kPhpIni);
  EXPECT_EQ(Run({"--merge", "default.ini"}, fragment).exit_status, 0);
  EXPECT_EQ(Read("default.ini"), Read("one_by_one.ini")) << "no FRAGMENT: the standard input";
  // Merged again, nothing changes.
  const FileStamp stamp = StampOf(Path("merged.ini"));
  EXPECT_EQ(Run({"--merge", "merged.ini", "fragment.ini"}).exit_status, 0);
  EXPECT_EQ(StampOf(Path("merged.ini")), stamp);
}

// --- failures and options ------------------------------------------------------

TEST_F(KeysTest, FailuresSayWhyOnStandardErrorAndLeaveTheFile) {
  // The run's status and the whole text of its standard error are compared, so a change in the
  // wording of a message has to be made here as well.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errors;
  };
  // Status 2 goes with a command line that is not accepted, and 4 with a key or section that is
  // missing or a key whose copies leave the choice open. Where the message ends in "(error N)",
  // the status is that same N: 5, 53 or 76.
  const std::vector<Case> cases = {
      {{"--set", "a.ini", "S", "k", "one\ntwo"}, 5,
       "zoruzi: a.ini: VALUE holds a carriage return, a line feed or a Ctrl-Z, which would "
       "break its line (error 5)\n"},
      {{"--set", "a.ini", "S", "k=1", "v"}, 2,
       "zoruzi: KEY must not hold =, which would end the key: k=1\n"},
      {{"--get", "a.ini", "S", "k", "--first", "--all"}, 2,
       "zoruzi: --first, --last and --all choose apart; give one\n"},
      {{"--set", "a.ini", "S", "k"}, 2,
       "zoruzi: --set takes FILE SECTION [KEY VALUE|KEY --no-value] [--all]; 3 arguments given\n"},
      {{"--set", "a.ini", "S", "dup", "3"}, 4,
       "zoruzi: a.ini: the key \"dup\" has 2 copies in section \"S\" (lines 4, 5), not all "
       "holding the value: --all sets them as one line, --add adds one more\n"},
      {{"--get", "a.ini", "S", "nope"}, 4, "zoruzi: a.ini: no key \"nope\" in section \"S\"\n"},
      {{"--get", "a.ini", "T"}, 4, "zoruzi: a.ini: no section \"T\"\n"},
      {{"--existing", "--set", "missing.ini", "S", "k", "v"}, 53,
       "zoruzi: missing.ini: no such file (error 53)\n"},
      {{"--add", "missing.ini", "S", "k", "v", "--existing"}, 53,
       "zoruzi: missing.ini: no such file (error 53)\n"},
      {{"--get", "missing.ini", "S", "k"}, 53, "zoruzi: missing.ini: no such file (error 53)\n"},
      {{"--del", "missing.ini", "S", "k"}, 53, "zoruzi: missing.ini: no such file (error 53)\n"},
      {{"--set", "missing/new.ini", "S", "k", "v"}, 76,
       "zoruzi: missing/new.ini: no such directory (error 76)\n"},
      {{"--merge", "a.ini", "missing.frag"}, 53,
       "zoruzi: missing.frag: no such file (error 53)\n"},
      {{"--format=sh", "--get", "a.ini", "S", "date.timezone"}, 5,
       "zoruzi: a.ini: the key \"date.timezone\" is no shell variable name, so --format=sh "
       "cannot give it (error 5)\n"},
      {{"--format=xml", "--get", "a.ini"}, 2, "zoruzi: --format takes lines, sh or json: --format=xml\n"},
      {{"--strict", "--del", "a.ini", "S", "gone"}, 4,
       "zoruzi: a.ini: no key \"gone\" in section \"S\" to delete\n"},
      {{"--strict", "--del", "a.ini", "T"}, 4, "zoruzi: a.ini: no section \"T\" to delete\n"},
      {{"--section-has=k=1", "--get", "a.ini", "S"}, 2,
       "zoruzi: --section-has chooses the section of --set, --add or --del\n"},
      {{"--no-extra-spaces", "--del", "a.ini", "S", "k"}, 2,
       "zoruzi: --no-extra-spaces lays out the lines of --set, --add or --merge\n"},
      {{"--set", "a.ini", "S", "k", "v", "--section-has", " =1"}, 2,
       "zoruzi: --section-has: KEY is empty\n"},
      {{"--section-has=;k", "--set", "a.ini", "S", "k", "v"}, 2,
       "zoruzi: --section-has: KEY must not begin with ; or #, which would make its line a "
       "comment: ;k\n"},
      {{"--section-has=k=a\nb", "--set", "a.ini", "S", "k", "v"}, 5,
       "zoruzi: a.ini: --section-has holds a carriage return, a line feed or a Ctrl-Z, which "
       "would break its line (error 5)\n"},
  };
  const std::string ini = "[S]\r\nk=secret value\r\ndate.timezone=UTC\r\ndup=1\r\ndup=2\r\n";
  for (const Case& c : cases) {
    Write("a.ini", ini);
    const std::string what = c.args[0] + " " + c.args.back();
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, c.status) << what;
    EXPECT_EQ(run.errors, c.errors) << what;
    // For the refused --format value only the status and the standard error are checked.
    if (c.args[0] != "--format=xml") {
      EXPECT_EQ(run.console, "") << what;
    }
    EXPECT_EQ(Read("a.ini"), ini) << what;
    // The file must be the only entry left: a failed run may leave no temporary file, no backup,
    // and no missing.ini made on the way to the error.
    EXPECT_EQ(ListDirectory(dir_.path()), std::vector<std::string>{"a.ini"}) << what;
  }
}

// --section-has chooses, among sections of one name, the first holding the
// keys and values given (a supervisord file's [program] blocks, told apart
// by their command), or makes one holding them; --no-extra-spaces lays out
// the lines a verb writes as KEY=VALUE. A second run of each changes nothing.
TEST_F(KeysTest, SectionHasChoosesTheSectionAndNoExtraSpacesLaysOutItsLines) {
  // Two sections of one name that differ in their command. Only the second holds mysql, a bare key
  // with no = sign, and it comes last, so lines added to it appear at the end of the text and the
  // cases can write `programs` plus the new lines.
  const std::string programs =
      "[program]\ncommand = /usr/bin/a\nautorestart = false\n\n"
      "[program]\ncommand = /usr/bin/b\nautorestart = false\nmysql\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // FILE is p.ini, which holds `programs` first
    // The whole file expected after the first run and, unchanged, after the second.
    std::string after;
  };
  // The conditions have to hold in one and the same section. Asking for command=/usr/bin/a and
  // mysql matches neither, as the first section lacks mysql and the second has another command, so
  // a new section is made: first the keys asked for, in the order given, then the key to set.
  const std::vector<Case> cases = {
      {"the second section holds the command: it is edited, the first is not",
       {"--set", "p.ini", "program", "autorestart", "true", "--section-has=command=/usr/bin/b"},
       "[program]\ncommand = /usr/bin/a\nautorestart = false\n\n"
       "[program]\ncommand = /usr/bin/b\nautorestart = true\nmysql\n"},
      {"every key given must be held, a bare one too",
       {"--section-has=command=/usr/bin/b", "--section-has", "mysql", "--add", "p.ini", "program",
        "numprocs", "2"},
       programs + "numprocs = 2\n"},
      {"none holds them all: a new section holding them, then the key",
       {"--section-has=command=/usr/bin/a", "--section-has=mysql", "--set", "p.ini", "program",
        "autorestart", "true"},
       programs + "\n[program]\ncommand = /usr/bin/a\nmysql\nautorestart = true\n"},
      {"the key asked for is not written twice in a new section",
       {"--set", "p.ini", "program", "command", "/usr/bin/c", "--section-has=command=/usr/bin/c"},
       programs + "\n[program]\ncommand = /usr/bin/c\n"},
      {"--set of the section alone makes one holding them",
       {"--set", "p.ini", "program", "--section-has=command=/usr/bin/c"},
       programs + "\n[program]\ncommand = /usr/bin/c\n"},
      {"--del of the section removes that one only",
       {"--del", "p.ini", "program", "--section-has=command=/usr/bin/a"},
       "[program]\ncommand = /usr/bin/b\nautorestart = false\nmysql\n"},
      {"--del of a key in that section only",
       {"--del", "p.ini", "program", "autorestart", "--section-has=command=/usr/bin/b"},
       "[program]\ncommand = /usr/bin/a\nautorestart = false\n\n"
       "[program]\ncommand = /usr/bin/b\nmysql\n"},
      {"--del where no section holds them removes nothing",
       {"--del", "p.ini", "program", "--section-has=command=/usr/bin/c"}, programs},
      {"--no-extra-spaces: a changed line loses its blanks around =",
       {"--no-extra-spaces", "--set", "p.ini", "program", "autorestart", "true",
        "--section-has=command=/usr/bin/b"},
       "[program]\ncommand = /usr/bin/a\nautorestart = false\n\n"
       "[program]\ncommand = /usr/bin/b\nautorestart=true\nmysql\n"},
      {"--no-extra-spaces: a new key, and a bare key given a value",
       {"--no-extra-spaces", "--set", "p.ini", "program", "mysql", "on",
        "--section-has=command=/usr/bin/b"},
       "[program]\ncommand = /usr/bin/a\nautorestart = false\n\n"
       "[program]\ncommand = /usr/bin/b\nautorestart = false\nmysql=on\n"},
      {"--no-extra-spaces: a line holding the value already stays as it is",
       {"--no-extra-spaces", "--set", "p.ini", "program", "command", "/usr/bin/b",
        "--section-has=command=/usr/bin/b"},
       programs},
      {"--no-extra-spaces: --merge writes its new keys unspaced",
       {"--no-extra-spaces", "--merge", "p.ini", "numprocs.frag"}, programs + "numprocs=2\n"},
  };
  // Written with blanks around =, so the merge case shows that --no-extra-spaces decides the
  // layout of the new line and not the fragment: numprocs=2 comes out.
  Write("numprocs.frag", "[program]\nnumprocs = 2\n");
  for (const Case& c : cases) {
    // Put back for each case but not between its two runs, as the second has to start from the
    // result of the first.
    Write("p.ini", programs);
    for (const int run_number : {1, 2}) {
      const RunResult run = Run(c.args);
      EXPECT_EQ(run.exit_status, 0) << c.name << ", run " << run_number << ": " << run.errors;
      EXPECT_EQ(run.errors, "") << c.name << ", run " << run_number;
      EXPECT_EQ(Read("p.ini"), c.after) << c.name << ", run " << run_number;
    }
  }
}

TEST_F(KeysTest, TheDosLineLimitIsNoPartOfTheVerbs) {
  std::string ini = "[S]\n";
  // With the header this makes 2,001 lines, the count the messages below quote.
  for (int i = 0; i < 2000; ++i) {
    ini.append("k").append(std::to_string(i)).append(" = ").append(std::to_string(i)).append("\n");
  }
  Write("a.ini", ini);
  const RunResult set = Run({"--set", "a.ini", "S", "k1999", "x"});
  EXPECT_EQ(set.exit_status, 0) << set.errors;
  // The old last line, "k1999 = 1999\n", is 13 bytes long, so this offset is where it began. The
  // text from there to the end must be the new line alone, which also shows that nothing before it
  // changed length.
  EXPECT_EQ(Read("a.ini").substr(ini.size() - 13), "k1999 = x\n");
  // The same file that --set has just handled is refused once a limit is given, and it is --get
  // that is refused here, so the option holds for reading verbs too.
  const RunResult limited = Run({"--max-ini-lines=100", "--get", "a.ini", "S", "k1"});
  EXPECT_EQ(limited.exit_status, 1);
  EXPECT_EQ(limited.console, "");
  EXPECT_EQ(limited.errors,
            "zoruzi: a.ini has 2,001 lines; at most 100 (raise it with --max-ini-lines=N)\n");
  // A limit given holds even when it is the DOS default's value.
  const RunResult dos = Run({"--max-ini-lines", "1200", "--set", "a.ini", "S", "k1", "y"});
  EXPECT_EQ(dos.exit_status, 1);
  EXPECT_EQ(dos.errors,
            "zoruzi: a.ini has 2,001 lines; at most 1200 (raise it with --max-ini-lines=N)\n");
  EXPECT_EQ(Read("a.ini").substr(ini.size() - 13), "k1999 = x\n");
}

// -q leaves out reports, never the answer --get was asked for.
TEST_F(KeysTest, QuietGetStillPrintsTheAnswer) {
  Write("a.ini", "[S]\nk = v\n");
  const RunResult get = Run({"-q", "--get", "a.ini", "S", "k"});
  EXPECT_EQ(get.exit_status, 0) << get.errors;
  EXPECT_EQ(get.console, "v\n");
  EXPECT_EQ(get.errors, "");
  // For --set there is no answer to print, so with -q both streams have nothing to say and the
  // file is the only result.
  const RunResult set = Run({"-q", "--set", "a.ini", "S", "k", "w"});
  EXPECT_EQ(set.exit_status, 0) << set.errors;
  EXPECT_EQ(set.console, "");
  EXPECT_EQ(Read("a.ini"), "[S]\nk = w\n");
}

// --json gives a script (the Ansible module) what changed, the diff and the
// backup, for a failure too; -v says what the verb did.
TEST_F(KeysTest, JsonAndVerboseSayWhatTheVerbDid) {
  using Json = nlohmann::json;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errors;
    // Holds just the fields a case is about; the loop below compares these and no others, so a
    // field added to the report breaks no case.
    Json report;  // the fields checked
  };
  const std::string ini = "[S]\nk = 1\n";
  // The nested braces become JSON objects because each inner list is a pair that starts with a
  // string. The steps are parsed from text instead, which says plainly that they are an array
  // holding one object. A failed run is expected to print its report as well, with the message
  // still on the standard error.
  const std::vector<Case> cases = {
      {{"--json", "-b", "--diff", "--set", "a.ini", "S", "k", "2"}, 0, "",
       {{"ini_file", "a.ini"}, {"changed", true}, {"written", true}, {"backup", "a.ini.bak"},
        {"exit_status", 0}, {"error", nullptr},
        {"diff", "--- a.ini\n+++ a.ini\n@@ -1,2 +1,2 @@\n [S]\n-k = 1\n+k = 2\n"},
        {"output", ""}, {"reading", "linux"},
        {"steps", Json::parse(R"([{"line":null,"step":"--set","section":"[S]","found_at":1,
                                   "found_by":null,"added":1,"deleted":1}])")}}},
      {{"--json", "--reading=profile", "--add", "a.ini", "S", "k", "3"}, 0, "",
       {{"changed", true}, {"reading", "profile"}}},
      {{"--json", "--set", "a.ini", "", "top", "1"}, 0, "",
       {{"steps", Json::parse(R"([{"line":null,"step":"--set","section":"[]","found_at":null,
                                   "found_by":null,"added":1,"deleted":0}])")}}},
      {{"--json", "-b", "--set", "a.ini", "S", "k", "1"}, 0, "",
       {{"changed", false}, {"written", false}, {"backup", nullptr}, {"output", ""}}},
      {{"--json", "-n", "--del", "a.ini", "S"}, 0, "",
       {{"changed", true}, {"written", false}, {"backup", nullptr}}},
      {{"--json", "--get", "a.ini", "S", "k"}, 0, "",
       {{"changed", false}, {"output", "1\n"}, {"error", nullptr}}},
      {{"--json", "--get", "a.ini", "S", "nope"}, 4, "zoruzi: a.ini: no key \"nope\" in section \"S\"\n",
       {{"exit_status", 4},
        {"error", {{"number", nullptr}, {"reason", "no key \"nope\" in section \"S\""},
                   {"file", "a.ini"}, {"line", nullptr}}}}},
      {{"--json", "--set", "a.ini", "S", "k"}, 2,
       "zoruzi: --set takes FILE SECTION [KEY VALUE|KEY --no-value] [--all]; 3 arguments given\n",
       {{"exit_status", 2}, {"changed", false}, {"reading", nullptr}}},
  };
  for (const Case& c : cases) {
    Write("a.ini", ini);
    // The first case makes a backup, which would otherwise still lie there when the later ones
    // run.
    RemoveFile(Path("a.ini.bak"));
    const std::string what = c.args[c.args.size() > 4 ? 3 : 1] + " " + c.args.back();
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, c.status) << what;
    EXPECT_EQ(run.errors, c.errors) << what;
    // Declared outside the try block, as the comparisons after it need it.
    Json report;
    try {
      report = Json::parse(run.console);
    } catch (const Json::exception& e) {
      // Records the failure with the raw output and goes on with the next case, so one broken
      // report does not hide the others.
      ADD_FAILURE() << what << ": not JSON: " << e.what() << "\n" << run.console;
      continue;
    }
    for (const auto& [field, value] : c.report.items()) {
      EXPECT_EQ(report[field], value) << what << ": " << field;
    }
  }
  Write("a.ini", ini);
  // What -v says goes to the standard error, and the standard output stays empty.
  const RunResult verbose = Run({"-v", "--set", "a.ini", "S", "j", "3"});
  EXPECT_EQ(verbose.exit_status, 0);
  EXPECT_EQ(verbose.console, "");
  EXPECT_EQ(verbose.errors,
            "zoruzi: the linux reading of keys (LF lines)\n"
            "zoruzi: --set [S]: found at line 1; 1 line added\n");
  // The unnamed section is found at line 1 when it holds a line, in the
  // record of --json as in -v.
  Write("a.ini", "; top\r\ntop=0\r\n[S]\r\n");
  // Both options together: the JSON stays alone on the standard output and can be parsed, while
  // the lines of -v go to the standard error.
  const RunResult unnamed = Run({"-v", "--json", "--set", "a.ini", "", "top", "1"});
  EXPECT_EQ(unnamed.exit_status, 0) << unnamed.errors;
  // A replaced line counts once as deleted and once as added. No reading was asked for, so it
  // follows the line ends: this CR LF file is read as "profile", the LF file above as "linux".
  EXPECT_EQ(unnamed.errors,
            "zoruzi: the profile reading of keys (CR LF lines)\n"
            "zoruzi: --set []: found at line 1; 1 line deleted, 1 line added\n");
  EXPECT_EQ(Json::parse(unnamed.console)["steps"][0]["found_at"], 1) << unnamed.console;
  EXPECT_EQ(Read("a.ini"), "; top\r\ntop=1\r\n[S]\r\n");
}

TEST_F(KeysTest, DryRunDiffAndBackupWorkAsForAPatternRun) {
  const std::string ini = "[S]\nk = 1\n";
  Write("a.ini", ini);
  const RunResult dry = Run({"-n", "--diff", "--set", "a.ini", "S", "k", "2"});
  EXPECT_EQ(dry.exit_status, 0);
  // The diff goes to the standard output and shows the change as if it had been made, while the
  // file keeps its old content.
  EXPECT_EQ(dry.console, "--- a.ini\n+++ a.ini\n@@ -1,2 +1,2 @@\n [S]\n-k = 1\n+k = 2\n");
  EXPECT_EQ(Read("a.ini"), ini);
  const RunResult backed = Run({"-b", "--del", "a.ini", "S", "k"});
  EXPECT_EQ(backed.exit_status, 0);
  EXPECT_EQ(backed.console, "");
  EXPECT_EQ(Read("a.ini"), "[S]\n");
  // The backup holds the bytes from before the deletion, not the new ones.
  EXPECT_EQ(Read("a.ini.bak"), ini);
  // Nothing to delete: no change, no backup made anew, exit 0.
  RemoveFile(Path("a.ini.bak"));
  const FileStamp stamp = StampOf(Path("a.ini"));
  // The key is already gone, so this run changes nothing; removing the old backup first is what
  // lets the check below tell whether a new one was made.
  EXPECT_EQ(Run({"-b", "--del", "a.ini", "S", "k"}).exit_status, 0);
  EXPECT_EQ(StampOf(Path("a.ini")), stamp);
  EXPECT_FALSE(FileExists(Path("a.ini.bak")));
}

}  // namespace
}  // namespace zoruzi::testing
