// End-to-end runs of --get's machine formats: what --format=sh lets an
// `eval` set, and what --format=json makes of bytes that are no UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/support/directory_test.h"

namespace zoruzi::testing {
namespace {

class GetOutputTest : public DirectoryTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunHere(args, {}); }
};

std::string Refusal(const std::string& key, const std::string& variable) {
  return "zoruzi: a.ini: the key \"" + key + "\" would set the shell variable " + variable +
         ", which the shell or the programs it starts act on, so --format=sh refuses it "
         "(--sh-prefix=PREFIX puts a prefix before every name) (error 5)\n";
}

// Every name the manual page lists, and one of each family it lists: each
// is refused, and nothing is printed that an eval would half run. With
// --sh-prefix every one is given.
TEST_F(GetOutputTest, ShellFormatRefusesWhatTheShellOrTheLoaderActsOn) {
  const std::vector<std::string> refused = {
      "BASHOPTS", "CDPATH", "ENV", "EUID", "EXECIGNORE", "FPATH", "GLOBIGNORE", "HISTFILE",
      "HOME", "IFS", "LINENO", "MAIL", "MAILCHECK", "MAILPATH", "OLDPWD", "OPTARG", "OPTIND",
      "PATH", "PPID", "PROMPT_COMMAND", "PS1", "PS2", "PS3", "PS4", "PWD", "RANDOM", "SECONDS",
      "SHELL", "SHELLOPTS", "SRANDOM", "TMOUT", "UID", "GCONV_PATH", "GETCONF_DIR",
      "GLIBC_TUNABLES", "HOSTALIASES", "LANG", "LANGUAGE", "LOCALDOMAIN", "LOCPATH", "NIS_PATH",
      "NLSPATH", "RES_OPTIONS", "RESOLV_HOST_CONF", "TMPDIR", "TZDIR",
      // the families
      "BASH_ENV", "BASH_XTRACEFD", "BASH_", "DYLD_INSERT_LIBRARIES", "LC_ALL", "LC_CTYPE",
      "LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT", "MALLOC_CHECK_"};
  std::string ini = "[S]\nkeep = 1\n";
  std::string prefixed = "ini_keep='1'\n";
  for (const std::string& name : refused) {
    ini += name + " = /tmp/" + name + "\n";
    prefixed += "ini_" + name + "='/tmp/" + name + "'\n";
  }
  Write("a.ini", ini);
  for (const std::string& name : refused) {
    const RunResult key = Run({"--format=sh", "--get", "a.ini", "S", name});
    EXPECT_EQ(key.exit_status, 5) << name;
    EXPECT_EQ(key.console + key.errors, Refusal(name, name)) << name;
  }
  const RunResult section = Run({"--format=sh", "--get", "a.ini", "S"});
  EXPECT_EQ(section.exit_status, 5);
  EXPECT_EQ(section.console + section.errors, Refusal(refused[0], refused[0]))
      << "the whole section, refused at its first such key";
  const RunResult with_prefix = Run({"--format=sh", "--sh-prefix=ini_", "--get", "a.ini", "S"});
  EXPECT_EQ(with_prefix.exit_status, 0) << with_prefix.errors;
  EXPECT_EQ(with_prefix.console + with_prefix.errors, prefixed);
  // The other formats print no variable, so they give every name.
  EXPECT_EQ(Run({"--get", "a.ini", "S", "LD_PRELOAD"}).console, "/tmp/LD_PRELOAD\n");
  EXPECT_EQ(Read("a.ini"), ini);
}

TEST_F(GetOutputTest, ShellFormatNamesAndPrefixes) {
  Write("a.ini",
        "[near]\npath=1\nPATHS=3\nMYPATH=4\nLD=5\nLDAP_URI=6\nLC=7\nBASH=8\nPS5=9\n"
        "[odd]\n1abc=x\n[ath]\nATH=/tmp\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string output;  // standard output (but the usage screen), then standard error
  };
  const std::vector<Case> cases = {
      {"a name the shell gives no meaning, near one it does",
       {"--format=sh", "--get", "a.ini", "near"},
       0,
       "path='1'\nPATHS='3'\nMYPATH='4'\nLD='5'\nLDAP_URI='6'\nLC='7'\nBASH='8'\n"
       "PS5='9'\n"},
      {"a key that is no shell name", {"--format=sh", "--get", "a.ini", "odd", "1abc"}, 5,
       "zoruzi: a.ini: the key \"1abc\" is no shell variable name, so --format=sh cannot give it "
       "(error 5)\n"},
      {"a prefix makes it one", {"--format=sh", "--sh-prefix", "ini_", "--get", "a.ini", "odd"}, 0,
       "ini_1abc='x'\n"},
      {"the prefixed name is what is checked",
       {"--format=sh", "--sh-prefix=P", "--get", "a.ini", "ath", "ATH"}, 5, Refusal("ATH", "PATH")},
      {"a prefix that begins with a digit", {"--format=sh", "--sh-prefix=1x", "--get", "a.ini"}, 2,
       "zoruzi: --sh-prefix takes the start of a shell variable name: letters, digits and _, "
       "not a digit first: --sh-prefix=1x\n"},
      {"an empty prefix", {"--format=sh", "--sh-prefix=", "--get", "a.ini"}, 2,
       "zoruzi: --sh-prefix takes the start of a shell variable name: letters, digits and _, "
       "not a digit first: --sh-prefix=\n"},
      {"a prefix with a dash", {"--format=sh", "--sh-prefix=my-", "--get", "a.ini"}, 2,
       "zoruzi: --sh-prefix takes the start of a shell variable name: letters, digits and _, "
       "not a digit first: --sh-prefix=my-\n"},
      {"section names are words, not variables",
       {"--format=sh", "--sh-prefix=ini_", "--get", "a.ini"}, 0, "'near' 'odd' 'ath'\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_EQ((c.status == 2 ? "" : run.console) + run.errors, c.output) << c.name;
  }
}

// What the shell itself makes of it: with a prefix, the file's PATH and IFS
// land in variables of their own and the shell's stay as they were.
TEST_F(GetOutputTest, EvalOfPrefixedNamesLeavesTheShellsVariables) {
  if (kWindowsHost) GTEST_SKIP() << "no POSIX shell to eval in";
  Write("a.ini", "[S]\nPATH=/tmp/evil\nIFS=x\nLD_PRELOAD=/tmp/evil.so\n");
  const std::string script =
      "cd '" + dir_.path() + "' && path=\"$PATH\" ifs=\"$IFS\" && unset LD_PRELOAD && eval \"$('" +
      std::string(ZORUZI_BINARY) +
      "' --format=sh --sh-prefix=ini_ --get a.ini S)\" && [ \"$PATH\" = \"$path\" ] && "
      "[ \"$IFS\" = \"$ifs\" ] && [ -z \"${LD_PRELOAD+set}\" ] && "
      "printf '%s|%s|%s' \"$ini_PATH\" \"$ini_IFS\" \"$ini_LD_PRELOAD\" >sh.out";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(Read("sh.out"), "/tmp/evil|x|/tmp/evil.so");
}

// Bytes that are no UTF-8 character reach a JSON reader as the characters of
// their values; the well-formed characters, four bytes long too, as
// themselves.
TEST_F(GetOutputTest, JsonGivesEveryValueAsValidText) {
  Write("a.ini", "[S]\nsmile=\xf0\x9f\x98\x80\noverlong=\xe0\x80\xaf\nshort=\xf0\x9f\x98\n");
  const RunResult run = Run({"--format=json", "--get", "a.ini", "S"});
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  ASSERT_TRUE(nlohmann::json::accept(run.console)) << run.console;
  EXPECT_EQ(nlohmann::json::parse(run.console),
            nlohmann::json({{"smile", "\xf0\x9f\x98\x80"},
                            {"overlong", "\xc3\xa0\xc2\x80\xc2\xaf"},
                            {"short", "\xc3\xb0\xc2\x9f\xc2\x98"}}));
  EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace zoruzi::testing
