// End-to-end runs of the verbs on files like those a Linux server and a
// Windows machine hold, made here: each read by the rules its readers
// follow (the last copy, repeated groups, bare options, commented defaults,
// inline comments, glob names on LF files; the profile functions' rules on
// CR LF files). Each case checks the exact bytes written, what the run
// printed, that a second run changes nothing, and, where the machine has
// the file's own kind of reader (configparser, git config), what it reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

// --- files ---------------------------------------------------------------

const std::string kPhpIni =
    "[PHP]\n"
    "; Maximum amount of memory a script may consume\n"
    "memory_limit = 128M\n"
    ";extension=bz2\n"
    "extension=mysqli\n"
    ";x\n"
    "memory_limit = 512M\n"
    "\n"
    "[Date]\n"
    "; Defines the default timezone used by the date functions\n"
    ";date.timezone =\n";

// [mysqld] comes twice with [client] between, bind-address stands only in the second part and the
// bare skip-name-resolve only in the first. The second part also ends the file, so the cases that
// add a key to mysqld can expect simply kMyCnf plus one line; a section put after it would break
// them.
const std::string kMyCnf =
    "[mysqld]\n"
    "user = mysql\n"
    "skip-name-resolve\n"
    "\n"
    "[client]\n"
    "port = 3306\n"
    "\n"
    "[mysqld]\n"
    "bind-address = 127.0.0.1\n";

// Two places test where a section ends. The commented [printers] block lies between [global] and
// [homes] and must outlive a --del of global; the remarks above [office] have a blank line in
// their midst, and both halves must outlive a --del of homes.
const std::string kSmbConf =
    "[global]\n"
    "   workgroup = WORKGROUP\n"
    "\n"
    ";[printers]\n"
    ";   comment = All Printers\n"
    "\n"
    "[homes]\n"
    "   comment = Home Directories\n"
    "   browseable = no\n"
    "\n"
    "# The office's share\n"
    "\n"
    "# (kept read-only)\n"
    "[office]\n"
    "   path = /srv/office\n";

// The runs of spaces before each ; belong to the expected bytes. The case that sets chmod goes
// from 0700 to 0770, two values of the same length, so one digit is all that differs afterwards.
const std::string kSupervisordConf =
    "[unix_http_server]\n"
    "file=/var/run/supervisor.sock   ; (the path to the socket file)\n"
    "chmod=0700                       ; socket file mode (default 0700)\n"
    "\n"
    "[supervisord]\n"
    "logfile=/var/log/supervisor/supervisord.log ; main log file\n";

// The name in [*.[ch]] holds a ] itself: a reader that stopped at the first one would see "*.[ch"
// and miss the section. The key root stands before any section header, which configparser refuses,
// so the cases on this file name no reader.
const std::string kEditorConfig =
    "root = true\n"
    "\n"
    "[*]\n"
    "indent_style = space\n"
    "\n"
    "[*.[ch]]\n"
    "indent_style = tab\n";

// The alias section ends the file and its key is indented by a tab, so a new alias is expected as
// the fixture plus one line that starts with a tab.
const std::string kGitConfig =
    "[core]\n"
    "\tautocrlf = input\n"
    "[alias]\n"
    "\tco = checkout\n";

// The value starts empty on the key's own line and goes on over indented ones. Its reading is
// therefore "\nrequests>=2.0\nclick": the leading line feed stands for the empty first line, the
// inline comment is cut, and the line that is all comment adds nothing, not even an empty line.
const std::string kSetupCfg =
    "[options]\n"
    "install_requires =\n"
    "    requests>=2.0  ; the web\n"
    "    # pinned below\n"
    "    click\n";

// The last two lines read differently by each set of rules. By the profile rules both are keys,
// "TileWallpaper" and "# not a comment". By the Linux rules the indented line continues the
// Wallpaper value and the # line is a comment.
const std::string kWinIni =
    "[windows]\r\n"
    "load=\r\n"
    "[Desktop]\r\n"
    "Wallpaper=\"C:\\WINDOWS\\clouds.bmp\"\r\n"
    "  TileWallpaper=0\r\n"
    "# not a comment=1\r\n";

// The line end a file without one gets from this host.
const std::string kEnd = kWindowsHost ? "\r\n" : "\n";

// A reader of the file's own kind, and what it must read afterwards.
struct Reader {
  // With kNone, the default, ReadBack leaves its `ran` flag false and the test compares nothing.
  enum Kind { kNone, kConfigParser, kGitConfig } kind = kNone;
  std::string section;  // for git config: the whole name, "alias.st"
  // Stays empty for git config, whose whole name is already in `section`.
  std::string key;
  std::string value;  // "None" for a key without a value
};

// One row of the table: the file to start from, the command, and everything the run must leave
// behind. The members with defaults come last, so a row can stop after `errors` and then has no
// read-back. Console and errors are compared whole, so an empty string means that nothing may be
// printed there.
struct Case {
  const char* name;
  // Held by address, so what it points to must live as long as the table. Null and a pointer to an
  // empty string are different cases: no file, and a file of zero bytes.
  const std::string* fixture;  // the file before; null: no file at all
  // Must hold at least the verb, since the test takes element 0 and puts the file name right after
  // it.
  std::vector<std::string> verb;  // the verb, then what follows FILE
  std::string after;  // the file's exact bytes afterwards
  int status = 0;
  std::string console;
  std::string errors;
  Reader reads = Reader{};
};

// The table is built on the first call, when a test runs. By then the fixture strings above are
// constructed, which rows such as kMyCnf + "max_connections = 200\n" need, as they copy the text
// while the table is being built.
const std::vector<Case>& Cases() {
  // Static because a row keeps its address after this function has returned.
  static const std::string kEmpty;
  static const std::vector<Case> cases = {
      // php.ini: a key twice, extension= lines, commented defaults.
      {"php.ini: --get prints the last copy, as PHP reads it, and says the copies differ",
       &kPhpIni, {"--get", "PHP", "memory_limit"}, kPhpIni, 0, "512M\n",
       "zoruzi: f: the key \"memory_limit\" has 2 copies in section \"PHP\" that differ "
       "(lines 3, 7); printed line 7's (--all prints every one)\n"},
      {"php.ini: --get --first and --all", &kPhpIni,
       {"--get", "PHP", "memory_limit", "--all"}, kPhpIni, 0, "128M\n512M\n", ""},
      {"php.ini: --set of copies that differ is refused, nothing written", &kPhpIni,
       {"--set", "PHP", "memory_limit", "1G"}, kPhpIni, 4, "",
       "zoruzi: f: the key \"memory_limit\" has 2 copies in section \"PHP\" (lines 3, 7), not "
       "all holding the value: --all sets them as one line, --add adds one more\n"},
      {"php.ini: --set --all leaves one line where the copy in force stood", &kPhpIni,
       {"--set", "PHP", "memory_limit", "1G", "--all"},
       "[PHP]\n; Maximum amount of memory a script may consume\n;extension=bz2\n"
       "extension=mysqli\n;x\nmemory_limit = 1G\n\n[Date]\n"
       "; Defines the default timezone used by the date functions\n;date.timezone =\n",
       0, "", "", {Reader::kConfigParser, "PHP", "memory_limit", "1G"}},
      {"php.ini: --add puts one more extension= after the last", &kPhpIni,
       {"--add", "PHP", "extension", "curl"},
       "[PHP]\n; Maximum amount of memory a script may consume\nmemory_limit = 128M\n"
       ";extension=bz2\nextension=mysqli\nextension=curl\n;x\nmemory_limit = 512M\n\n[Date]\n"
       "; Defines the default timezone used by the date functions\n;date.timezone =\n",
       0, "", "", {Reader::kConfigParser, "PHP", "extension", "curl"}},
      {"php.ini: --add of a value a copy holds changes nothing", &kPhpIni,
       {"--add", "PHP", "extension", "mysqli"}, kPhpIni, 0, "", ""},
      {"php.ini: --del KEY VALUE removes that copy only", &kPhpIni,
       {"--del", "PHP", "memory_limit", "128M"},
       "[PHP]\n; Maximum amount of memory a script may consume\n;extension=bz2\n"
       "extension=mysqli\n;x\nmemory_limit = 512M\n\n[Date]\n"
       "; Defines the default timezone used by the date functions\n;date.timezone =\n",
       0, "", "", {Reader::kConfigParser, "PHP", "memory_limit", "512M"}},
      {"php.ini: a commented default is the line a person would uncomment", &kPhpIni,
       {"--set", "Date", "date.timezone", "Europe/Paris"},
       "[PHP]\n; Maximum amount of memory a script may consume\nmemory_limit = 128M\n"
       ";extension=bz2\nextension=mysqli\n;x\nmemory_limit = 512M\n\n[Date]\n"
       "; Defines the default timezone used by the date functions\n"
       "date.timezone = Europe/Paris\n",
       0, "", "", {Reader::kConfigParser, "Date", "date.timezone", "Europe/Paris"}},
      {"php.ini: --no-uncomment adds the line after the section's last", &kPhpIni,
       {"--set", "Date", "date.timezone", "UTC", "--no-uncomment"},
       "[PHP]\n; Maximum amount of memory a script may consume\nmemory_limit = 128M\n"
       ";extension=bz2\nextension=mysqli\n;x\nmemory_limit = 512M\n\n[Date]\n"
       "date.timezone = UTC\n; Defines the default timezone used by the date functions\n"
       ";date.timezone =\n",
       0, "", "", {Reader::kConfigParser, "Date", "date.timezone", "UTC"}},
      // my.cnf: a group twice, bare options.
      {"my.cnf: the key only in the second group is found there", &kMyCnf,
       {"--get", "mysqld", "bind-address"}, kMyCnf, 0, "127.0.0.1\n", ""},
      {"my.cnf: --set changes it where it stands", &kMyCnf,
       {"--set", "mysqld", "bind-address", "0.0.0.0"},
       "[mysqld]\nuser = mysql\nskip-name-resolve\n\n[client]\nport = 3306\n\n[mysqld]\n"
       "bind-address = 0.0.0.0\n",
       0, "", "", {Reader::kConfigParser, "mysqld", "bind-address", "0.0.0.0"}},
      {"my.cnf: a new key goes to the group's last part", &kMyCnf,
       {"--set", "mysqld", "max_connections", "200"},
       kMyCnf + "max_connections = 200\n", 0, "", "",
       {Reader::kConfigParser, "mysqld", "max_connections", "200"}},
      {"my.cnf: --get lists the bare option, its value an empty line", &kMyCnf,
       {"--get", "mysqld"}, kMyCnf, 0, "user\nskip-name-resolve\nbind-address\n", ""},
      {"my.cnf: --get of a bare option", &kMyCnf, {"--get", "mysqld", "skip-name-resolve"}, kMyCnf,
       0, "\n", ""},
      {"my.cnf: --del removes a bare option", &kMyCnf, {"--del", "mysqld", "skip-name-resolve"},
       "[mysqld]\nuser = mysql\n\n[client]\nport = 3306\n\n[mysqld]\nbind-address = 127.0.0.1\n",
       0, "", ""},
      {"my.cnf: --no-value writes a bare option", &kMyCnf,
       {"--set", "mysqld", "skip-networking", "--no-value"}, kMyCnf + "skip-networking\n", 0, "",
       "", {Reader::kConfigParser, "mysqld", "skip-networking", "None"}},
      {"my.cnf: a bare option given a value", &kMyCnf,
       {"--set", "mysqld", "skip-name-resolve", "1"},
       "[mysqld]\nuser = mysql\nskip-name-resolve = 1\n\n[client]\nport = 3306\n\n[mysqld]\n"
       "bind-address = 127.0.0.1\n",
       0, "", "", {Reader::kConfigParser, "mysqld", "skip-name-resolve", "1"}},
      // smb.conf: --del of a share keeps what introduces the next.
      {"smb.conf: a share deleted keeps the next share's comments", &kSmbConf,
       {"--del", "homes"},
       "[global]\n   workgroup = WORKGROUP\n\n;[printers]\n;   comment = All Printers\n\n"
       "# The office's share\n\n# (kept read-only)\n[office]\n   path = /srv/office\n",
       0, "", "", {Reader::kConfigParser, "office", "path", "/srv/office"}},
      {"smb.conf: the commented share stays after the section before it", &kSmbConf,
       {"--del", "global"},
       ";[printers]\n;   comment = All Printers\n\n[homes]\n   comment = Home Directories\n"
       "   browseable = no\n\n# The office's share\n\n# (kept read-only)\n[office]\n"
       "   path = /srv/office\n",
       0, "", "", {Reader::kConfigParser, "homes", "browseable", "no"}},
      // supervisord.conf: inline comments.
      {"supervisord.conf: --get leaves the inline comment out", &kSupervisordConf,
       {"--get", "unix_http_server", "chmod"}, kSupervisordConf, 0, "0700\n", ""},
      {"supervisord.conf: --set keeps the comment after the new value", &kSupervisordConf,
       {"--set", "unix_http_server", "chmod", "0770"},
       "[unix_http_server]\nfile=/var/run/supervisor.sock   ; (the path to the socket file)\n"
       "chmod=0770                       ; socket file mode (default 0700)\n\n[supervisord]\n"
       "logfile=/var/log/supervisor/supervisord.log ; main log file\n",
       0, "", "", {Reader::kConfigParser, "unix_http_server", "chmod", "0770"}},
      {"supervisord.conf: the value in force already: nothing written", &kSupervisordConf,
       {"--set", "unix_http_server", "chmod", "0700"}, kSupervisordConf, 0, "", ""},
      // .editorconfig: glob names.
      {".editorconfig: a name runs to the last ]", &kEditorConfig,
       {"--get", "*.[ch]", "indent_style"}, kEditorConfig, 0, "tab\n", ""},
      {".editorconfig: a key set under a glob name", &kEditorConfig,
       {"--set", "*.[ch]", "indent_size", "8"}, kEditorConfig + "indent_size = 8\n", 0, "", ""},
      // setup.cfg: a value over several lines, an inline comment on one of them.
      {"setup.cfg: each line of a value loses its inline comment, as configparser reads it",
       &kSetupCfg, {"--get", "options", "install_requires"}, kSetupCfg, 0,
       "\nrequests>=2.0\nclick\n", "",
       {Reader::kConfigParser, "options", "install_requires", "\nrequests>=2.0\nclick"}},
      // A git config, read back by git itself.
      {".gitconfig: a key added, tab-indented as its neighbours", &kGitConfig,
       {"--set", "alias", "st", "status"}, kGitConfig + "\tst = status\n", 0, "", "",
       {Reader::kGitConfig, "alias.st", "", "status"}},
      // win.ini: a CR LF file, read as the profile functions read it.
      {"win.ini: the profile reading drops a value's quotes", &kWinIni,
       {"--get", "Desktop", "Wallpaper"}, kWinIni, 0, "C:\\WINDOWS\\clouds.bmp\n", ""},
      {"win.ini: an indented line is a key of its own", &kWinIni,
       {"--set", "Desktop", "TileWallpaper", "1"},
       "[windows]\r\nload=\r\n[Desktop]\r\nWallpaper=\"C:\\WINDOWS\\clouds.bmp\"\r\n"
       "  TileWallpaper=1\r\n# not a comment=1\r\n",
       0, "", ""},
      {"win.ini: # begins no comment", &kWinIni, {"--get", "Desktop"}, kWinIni, 0,
       "Wallpaper\nTileWallpaper\n# not a comment\n", ""},
      {"win.ini: --reading=linux reads it as a Linux program would: an indented line goes on",
       &kWinIni, {"--get", "Desktop", "Wallpaper", "--reading=linux"}, kWinIni, 0,
       "\"C:\\WINDOWS\\clouds.bmp\"\nTileWallpaper=0\n", ""},
      // An empty file and a missing one.
      {"an empty file gets this host's line end", &kEmpty,
       {"--set", "PHP", "memory_limit", "512M"}, "[PHP]" + kEnd + "memory_limit=512M" + kEnd, 0,
       "", ""},
      {"a missing file is made", nullptr, {"--set", "PHP", "memory_limit", "512M"},
       "[PHP]" + kEnd + "memory_limit=512M" + kEnd, 0, "", ""},
      {"a missing file is made by --add", nullptr, {"--add", "PHP", "extension", "curl"},
       "[PHP]" + kEnd + "extension=curl" + kEnd, 0, "", ""},
  };
  return cases;
}

class ReadingsTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunHere(args, {}); }

  // What the reader of `reads`' kind reads from the file f; "" with `ran`
  // false where the machine lacks it.
  std::string ReadBack(const Reader& reads, bool& ran) {
    // Cleared first, so that each early return below means "no reader here" and the caller skips
    // its comparison.
    ran = false;
    // The commands below are written for a POSIX shell, with single quotes and /dev/null, so a
    // Windows host never gets to them.
    if (kWindowsHost || reads.kind == Reader::kNone) return std::string();
    std::string command;
    if (reads.kind == Reader::kConfigParser) {
      if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0) return {};
      // strict=False accepts the repeated sections and keys of these fixtures and lets the last
      // copy win, so memory_limit reads as 512M where 128M comes first; the default would raise an
      // error. allow_no_value turns a bare option into None, which str() prints as "None". Without
      // interpolation a % in a value stays as it is.
      Write("read.py",
            "import configparser, sys\n"
            "p = configparser.ConfigParser(interpolation=None, strict=False,\n"
            "    allow_no_value=True, inline_comment_prefixes=(';', '#'))\n"
            "p.read(sys.argv[1])\n"
            "sys.stdout.write(str(p.get(sys.argv[2], sys.argv[3])))\n");
      // Section and key go between single quotes as they stand, so a row with a reader must not
      // have a single quote in either.
      command = "python3 read.py f '" + reads.section + "' '" + reads.key + "'";
    } else {
      if (std::system("git --version >/dev/null 2>&1") != 0) return {};
      command = "git config -f f --get '" + reads.section + "'";
    }
    // Set once the probe has found the reader but before it reads the file: a reader that then
    // fails counts as a mismatch, not as a missing tool.
    ran = true;
    // The cd makes f, read.py and read.out names in the test's directory. Error output goes into
    // read.out too, so when the reader fails, the text returned after "failed: " says why.
    const std::string full = "cd '" + dir_.path() + "' && " + command + " >read.out 2>&1";
    if (std::system(full.c_str()) != 0) return "failed: " + Read("read.out");
    std::string out = Read("read.out");
    // git ends its answer with a line feed, while the script writes the bare value. At most one is
    // taken off, so line feeds within a value stay.
    if (out.ends_with("\n")) out.pop_back();
    return out;
  }
};

// All rows share one directory and one file name, f. The checks are EXPECT rather than ASSERT, so
// a failing row does not keep the later ones from running; each message carries the row's name to
// tell them apart.
TEST_F(ReadingsTest, EachFileIsEditedAsItsReadersReadIt) {
  for (const Case& c : Cases()) {
    // Clears what the row before left, which is also what makes the file missing for a row with a
    // null fixture.
    RemoveFile(Path("f"));
    if (c.fixture != nullptr) Write("f", *c.fixture);
    // The file name goes in after the verb: {"--get", "PHP", "memory_limit"} becomes --get f PHP
    // memory_limit.
    std::vector<std::string> args = {c.verb[0], "f"};
    args.insert(args.end(), c.verb.begin() + 1, c.verb.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, c.status) << c.name << "\n" << run.errors;
    EXPECT_EQ(run.console, c.console) << c.name;
    EXPECT_EQ(run.errors, c.errors) << c.name;
    EXPECT_EQ(Read("f"), c.after) << c.name;
    // A refused run has been checked in full by now, its untouched bytes included. The second run
    // below must exit with 0, which a command that is refused would not do.
    if (c.status != 0) continue;
    bool ran = false;
    const std::string read = ReadBack(c.reads, ran);
    if (ran) {
      EXPECT_EQ(read, c.reads.value) << c.name << " (read back)";
    }
    // A second run finds what it asked for already there.
    const FileStamp stamp = StampOf(Path("f"));
    // Holds for --del as well: the second --del of homes finds no such section and must still end
    // with 0.
    const RunResult again = Run(args);
    EXPECT_EQ(again.exit_status, 0) << c.name << " (second run)\n" << again.errors;
    // Catches a run that writes the same bytes again, which the comparison of contents below
    // cannot see.
    EXPECT_EQ(StampOf(Path("f")), stamp) << c.name << " (second run)";
    EXPECT_EQ(Read("f"), c.after) << c.name << " (second run)";
  }
}

// A file no verb made yet: made with 0666 less the umask, through the
// write that keeps a file whole; never by a run that writes nothing.
TEST_F(ReadingsTest, AMissingFileIsMadeOnlyByARunThatWritesIt) {
  // Hides the outer Case within this test. Here `args` is the whole command line, file name
  // included.
  struct Case {
    std::vector<std::string> args;
    int status;
    bool made;
  };
  // Exit status 0 does not imply a new file: with -n the run succeeds and makes nothing. The rows
  // that fail do so for two reasons, a file that must exist already (53) and a value with a line
  // feed in it (5).
  const std::vector<Case> cases = {
      {{"--set", "new.ini", "S", "k", "v"}, 0, true},
      {{"--merge", "new.ini", "frag.ini"}, 0, true},
      {{"-n", "--set", "new.ini", "S", "k", "v"}, 0, false},
      {{"--existing", "--set", "new.ini", "S", "k", "v"}, 53, false},
      {{"--set", "new.ini", "S", "k", "one\ntwo"}, 5, false},
      {{"--get", "new.ini", "S", "k"}, 53, false},
      {{"--del", "new.ini", "S"}, 53, false},
  };
  // Only the --merge row reads it, but it is there for every row, so each expected listing below
  // includes it.
  Write("frag.ini", "[S]\nk = v\n");
  for (const Case& c : cases) {
    RemoveFile(Path("new.ini"));
    std::string what;
    for (const std::string& arg : c.args) what += arg + " ";
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, c.status) << what << run.errors;
    EXPECT_EQ(FileExists(Path("new.ini")), c.made) << what;
    // Compares the whole directory, so a stray file of any name fails the row, also after a run
    // that ended in an error.
    EXPECT_EQ(Names(), (c.made ? std::vector<std::string>{"frag.ini", "new.ini"}
                               : std::vector<std::string>{"frag.ini"}))
        << what << "(no temporary file left)";
  }
  // What follows needs a POSIX shell, a umask and permission bits. The rows above have already run
  // on Windows by then.
  if (kWindowsHost) return;
  RemoveFile(Path("new.ini"));
  // The umask is set in the child shell, so that of the test process stays as it was for later
  // tests.
  const std::string command = "cd '" + dir_.path() + "' && umask 027 && '" +
                              std::string(ZORUZI_BINARY) + "' --set new.ini S k v";
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(Path("new.ini").c_str(), &st), 0);
  // 0666 with the bits of 027 cleared is 0640: the group loses write, others lose everything. The
  // mask 07777 leaves out the file type but keeps the set-id and sticky bits, so one of those set
  // would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Read("new.ini"), "[S]\nk=v\n");
}

// The note on copies that differ is said after what -v says, left out by
// -q and by --all (which prints every copy); the answer stays on stdout.
TEST_F(ReadingsTest, TheNoteOnDifferingCopiesAndWhatDropsIt) {
  // Written once for the four runs below, since --get leaves the file alone.
  Write("f", kPhpIni);
  const std::string note =
      "zoruzi: f: the key \"memory_limit\" has 2 copies in section \"PHP\" that differ (lines "
      "3, 7); printed line 3's (--all prints every one)\n";
  const RunResult verbose = Run({"-v", "--get", "f", "PHP", "memory_limit", "--first"});
  EXPECT_EQ(verbose.exit_status, 0);
  EXPECT_EQ(verbose.console, "128M\n");
  EXPECT_EQ(verbose.errors,
            "zoruzi: the linux reading of keys (LF lines)\n"
            "zoruzi: --get [PHP]: found at line 1; nothing changed\n" + note);
  const RunResult quiet = Run({"-q", "--get", "f", "PHP", "memory_limit"});
  EXPECT_EQ(quiet.console, "512M\n");
  EXPECT_EQ(quiet.errors, "");
  const RunResult json = Run({"--format=json", "--get", "f", "PHP", "memory_limit", "--all"});
  EXPECT_EQ(json.console, "[\"128M\", \"512M\"]\n");
  EXPECT_EQ(json.errors, "");
  const RunResult profile = Run({"--reading=profile", "--get", "f", "PHP", "memory_limit"});
  EXPECT_EQ(profile.console, "128M\n");
  EXPECT_EQ(profile.errors, note);
}

// A last line that the end of the file ends is read whole: its value, and
// the line end it gets when a line follows.
TEST_F(ReadingsTest, ALastLineWithoutAnEndIsReadWhole) {
  Write("a.ini", "[S]\na=1");
  const RunResult get = Run({"--get", "a.ini", "S", "a"});
  EXPECT_EQ(get.exit_status, 0) << get.errors;
  EXPECT_EQ(get.console, "1\n");
  // The line a=1 must get its missing line end before b=2 is added, or the two would run together
  // as "a=1b=2". The end used is the LF that the header line has, on either host.
  EXPECT_EQ(Run({"--set", "a.ini", "S", "b", "2"}).exit_status, 0);
  EXPECT_EQ(Read("a.ini"), "[S]\na=1\nb=2\n");
  // One line and no line end at all: this host's line end.
  Write("one.ini", "[S]");
  EXPECT_EQ(Run({"--set", "one.ini", "S", "k", "v"}).exit_status, 0);
  EXPECT_EQ(Read("one.ini"), "[S]" + kEnd + "k=v" + kEnd);
  // The file now has this host's line ends, and these choose the reading: CR LF gives profile, LF
  // gives linux. Only this one field is looked for, so the rest of the JSON is free to differ.
  const RunResult json = Run({"--json", "--get", "one.ini", "S", "k"});
  EXPECT_NE(json.console.find(kWindowsHost ? "\"reading\":\"profile\"" : "\"reading\":\"linux\""),
            std::string::npos)
      << json.console;
}

}  // namespace
}  // namespace zoruzi::testing
