/*
 * Feeds command lines to the verb reader and checks what comes out, as a refusal text or as a
 * filled request. The first test compares each problem word for word, or flattens the accepted
 * request into one string, so a single comparison covers most of its fields. The second takes
 * requests that ReadVerb accepts and hands them to CheckVerbTexts, which must throw. Both start
 * each command line with a new RunState and VerbRequest, because ReadVerb sets only what the
 * arguments mention and would leave earlier options standing.
 */
#include "keys/verb_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/errors.h"

namespace zoruzi {
namespace {

// ReadVerb reports the first problem it meets: options that cannot be read, then the number of
// arguments, then options that do not suit the verb, then the names. So "--set a.ini S k v
// --no-value" passes the count with 4 arguments and is refused for giving both, while "--first
// --all" is refused before anything is counted.
TEST(ReadVerbTest, TakesEachVerbsArgumentsAndRefusesNamesThatCannotBeWritten) {
  struct Case {
    // The verb comes first, with no program name before it: ReadVerb looks up args[0] and takes
    // options from index 1 on.
    std::vector<std::string> args;
    std::string problem;  // empty: read; then the request as one text
    // The leading digit is the position in the Verb enum (0 kSet, 1 kDelete, 2 kGet, 3 kMerge, 4
    // kAdd), so reordering that enum changes these strings.
    std::string request;
  };
  // The request as one text: verb|section|key|value|fragment, then the
  // options: copies (0 taken, 1 first, 2 last, 3 all), v for --no-value,
  // the reading asked for, u for --no-uncomment, e for --existing.
  const std::vector<Case> cases = {
      {{"--set", "a.ini", " PHP ", "\tmemory_limit ", " 256M "}, "",
       "0|PHP|memory_limit| 256M |-|0"},
      {{"--set", "a.ini", "PHP"}, "", "0|PHP|-||-|0"},
      {{"--set", "a.ini", "", "k", ""}, "", "0||k||-|0"},
      {{"--del", "a.ini", "PHP", "k"}, "", "1|PHP|k||-|0"},
      {{"--del", "a.ini", "PHP", "extension", "curl"}, "", "1|PHP|extension|curl|-|0"},
      {{"--get", "a.ini"}, "", "2|-|-||-|0"},
      {{"--merge", "a.ini", "frag.ini"}, "", "3|-|-||frag.ini|0"},
      {{"--add", "a.ini", "PHP", "extension", "curl"}, "", "4|PHP|extension|curl|-|0"},
      {{"--get", "a.ini", "S", "k", "--first"}, "", "2|S|k||-|1"},
      {{"--get", "--last", "a.ini", "S", "k"}, "", "2|S|k||-|2"},
      {{"--get", "a.ini", "S", "--all", "k"}, "", "2|S|k||-|3"},
      {{"--set", "a.ini", "S", "k", "v", "--all"}, "", "0|S|k|v|-|3"},
      {{"--set", "a.ini", "mysqld", "skip-name-resolve", "--no-value"}, "",
       "0|mysqld|skip-name-resolve||-|0v"},
      {{"--add", "a.ini", "S", "k", "--no-value"}, "", "4|S|k||-|0v"},
      {{"--del", "a.ini", "S", "k", "--no-value"}, "", "1|S|k||-|0v"},
      {{"--set", "--reading=profile", "a.ini", "S", "k", "v"}, "", "0|S|k|v|-|0profile"},
      {{"--get", "a.ini", "--reading", "linux"}, "", "2|-|-||-|0linux"},
      {{"--set", "a.ini", "S", "k", "v", "--no-uncomment", "--existing"}, "", "0|S|k|v|-|0ue"},
      {{"--set", "a.ini", "S", "k", "--", "--all"}, "", "0|S|k|--all|-|0"},
      {{"--get", "a.ini", "*.[ch]"}, "", "2|*.[ch]|-||-|0"},
      {{"--set", "a.ini", "PHP", "k"},
       "--set takes FILE SECTION [KEY VALUE|KEY --no-value] [--all]; 3 arguments given", ""},
      {{"--set", "a.ini"},
       "--set takes FILE SECTION [KEY VALUE|KEY --no-value] [--all]; 1 argument given", ""},
      {{"--add", "a.ini", "S", "k"}, "--add takes FILE SECTION KEY VALUE|KEY --no-value; 3 arguments given", ""},
      {{"--add", "a.ini", "S"}, "--add takes FILE SECTION KEY VALUE|KEY --no-value; 2 arguments given", ""},
      {{"--del", "a.ini", "S", "k", "v", "w"},
       "--del takes FILE SECTION [KEY [VALUE]|KEY --no-value]; 5 arguments given", ""},
      {{"--get"}, "--get takes FILE [SECTION [KEY [--first|--last|--all]]]; 0 arguments given", ""},
      {{"--merge", "a", "b", "c"}, "--merge takes FILE [FRAGMENT|-]; 3 arguments given", ""},
      {{"--set", "a.ini", "S", "k", "v", "--no-value"}, "VALUE and --no-value both given", ""},
      {{"--set", "a.ini", "S", "--no-value"},
       "--no-value stands for the VALUE of a KEY of --set, --add or --del", ""},
      {{"--get", "a.ini", "S", "k", "--no-value"},
       "--no-value stands for the VALUE of a KEY of --set, --add or --del", ""},
      {{"--set", "a.ini", "S", "k", "v", "--first"},
       "--first and --last choose a copy of KEY for --get", ""},
      {{"--get", "a.ini", "S", "--last"}, "--first and --last choose a copy of KEY for --get", ""},
      {{"--del", "a.ini", "S", "k", "--all"}, "--all goes with --get or --set of a KEY", ""},
      {{"--get", "a.ini", "S", "k", "--first", "--all"},
       "--first, --last and --all choose apart; give one", ""},
      {{"--get", "a.ini", "--reading=windows"}, "--reading takes profile or linux", ""},
      {{"--get", "a.ini", "--reading"}, "--reading takes profile or linux", ""},
      {{"--set", "a.ini", "S", "a=b", "v"}, "KEY must not hold =, which would end the key: a=b", ""},
      {{"--del", "a.ini", "S", " "}, "KEY is empty", ""},
      {{"--set", "a.ini", "S", ";k", "v"},
       "KEY must not begin with ; or #, which would make its line a comment: ;k", ""},
      {{"--set", "a.ini", "S", "[a]b", "v"},
       "KEY must not begin with [, which would make its line a header: [a]b", ""},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& arg : c.args) what += arg + " ";
    RunState s;
    VerbRequest request;
    EXPECT_EQ(ReadVerb(s, c.args, request), c.problem) << what;
    // A refused request may be half filled, since options are stored before the count is checked,
    // so its fields are not compared.
    if (!c.problem.empty()) continue;
    // Every accepted case must name a.ini. "--get --last a.ini S k" shows that options are taken
    // out before the first argument becomes the file.
    EXPECT_EQ(s.IniFilePath, "a.ini") << what;
    EXPECT_EQ(s.IniFileName, "A.INI") << what;
    // A section or key not given shows as "-", an empty one as nothing: "--set a.ini "" k """
    // gives "0||k||-|0". Names lose their outer blanks, the value keeps them.
    const std::string shown =
        std::to_string(static_cast<int>(request.Asked)) + "|" + request.Section.value_or("-") +
        "|" + request.Key.value_or("-") + "|" + request.Value + "|" + request.FragmentPath + "|" +
        std::to_string(static_cast<int>(request.Copies)) + (request.NoValue ? "v" : "") +
        (request.ReadingAsked ? std::string(RulesOf(*request.ReadingAsked).Word) : "") +
        (request.Uncomment ? "" : "u") + (request.Existing ? "e" : "");
    EXPECT_EQ(shown, c.request) << what;
  }
}

TEST(ReadVerbTest, ALineBreakInANameOrTheValueIsError5) {
  // The vector type is spelled out because nested braces alone give the loop no element type.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--set", "a.ini", "S", "k", "one\ntwo"},
           {"--set", "a.ini", "S", "k", "one\rtwo"},
           {"--set", "a.ini", "S", "k", "end\x1a"},
           {"--set", "a.ini", "S\n", "k", "v"},
           {"--del", "a.ini", "S", "k\r"}}) {
    RunState s;
    VerbRequest request;
    // ReadVerb must accept these: it trims only spaces and tabs from names, so "S\n" still holds
    // its line feed for CheckVerbTexts to find.
    ASSERT_EQ(ReadVerb(s, args, request), "") << args[2];
    try {
      CheckVerbTexts(s, request);
      // Reached only when nothing was thrown; the loop then goes on to the next command line.
      ADD_FAILURE() << "not refused: " << args[2];
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number, kIllegalFunctionCall) << args[2];
      // The name comes from s.IniFilePath, which ReadVerb filled, so both calls need the same
      // RunState.
      EXPECT_EQ(error.FileName, "a.ini") << args[2];
    }
  }
}

}  // namespace
}  // namespace zoruzi
