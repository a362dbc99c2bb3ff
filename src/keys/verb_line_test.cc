/*
 * Tests the two stages of reading a verb: ReadVerb, which yields a request or a problem text, and
 * CheckVerbTexts, which throws on line breaks that ReadVerb lets through. The first test walks a
 * table of command lines, the second runs both stages in order on each of its own.
 */
#include "keys/verb_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/errors.h"

namespace zoruzi {
namespace {

TEST(ReadVerbTest, TakesEachVerbsArgumentsAndRefusesNamesThatCannotBeWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: read; then the request as one text
    std::string request;
  };
  // An expected request joins verb number, section, key, value and fragment path with "|", and "-"
  // stands for an absent section or key. So "0||k||-" is --set with a section given but empty, key
  // k, an empty value and the default fragment path.
  const std::vector<Case> cases = {
      {{"--set", "a.ini", " PHP ", "\tmemory_limit ", " 256M "}, "", "0|PHP|memory_limit| 256M |-"},
      {{"--set", "a.ini", "PHP"}, "", "0|PHP|-||-"},
      {{"--set", "a.ini", "", "k", ""}, "", "0||k||-"},
      {{"--del", "a.ini", "PHP", "k"}, "", "1|PHP|k||-"},
      {{"--get", "a.ini"}, "", "2|-|-||-"},
      {{"--merge", "a.ini", "frag.ini"}, "", "3|-|-||frag.ini"},
      {{"--set", "a.ini", "PHP", "k"}, "--set takes FILE SECTION [KEY VALUE]; 3 arguments given", ""},
      {{"--set", "a.ini"}, "--set takes FILE SECTION [KEY VALUE]; 1 argument given", ""},
      {{"--del", "a.ini", "S", "k", "v"}, "--del takes FILE SECTION [KEY]; 4 arguments given", ""},
      {{"--get"}, "--get takes FILE [SECTION [KEY]]; 0 arguments given", ""},
      {{"--merge", "a", "b", "c"}, "--merge takes FILE [FRAGMENT|-]; 3 arguments given", ""},
      {{"--set", "a.ini", "S", "a=b", "v"}, "KEY must not hold =, which would end the key: a=b", ""},
      {{"--get", "a.ini", "[S]"}, "SECTION must not hold ], which would end its header: [S]", ""},
      {{"--del", "a.ini", "S", " "}, "KEY is empty", ""},
      {{"--set", "a.ini", "S", ";k", "v"},
       "KEY must not begin with ; or #, which would make its line a comment: ;k", ""},
      {{"--set", "a.ini", "S", "[a]b", "v"},
       "KEY must not begin with [, which would make its line a header: [a]b", ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.args[0] + " with " + std::to_string(c.args.size() - 1);
    // State and request are new for each case, so fields left by one command line cannot satisfy
    // the next.
    RunState s;
    VerbRequest request;
    EXPECT_EQ(ReadVerb(s, c.args, request), c.problem) << what;
    // A refused case has no request to compare, as its fields may be partly filled.
    if (!c.problem.empty()) continue;
    EXPECT_EQ(s.IniFilePath, "a.ini") << what;
    EXPECT_EQ(s.IniFileName, "A.INI") << what;
    // The number follows the order of the enumerators in Verb, so reordering them changes the
    // first field of every expected text.
    const std::string shown = std::to_string(static_cast<int>(request.Asked)) + "|" +
                              request.Section.value_or("-") + "|" + request.Key.value_or("-") +
                              "|" + request.Value + "|" + request.FragmentPath;
    EXPECT_EQ(shown, c.request) << what;
  }
}

TEST(ReadVerbTest, ALineBreakInANameOrTheValueIsError5) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--set", "a.ini", "S", "k", "one\ntwo"},
           {"--set", "a.ini", "S", "k", "one\rtwo"},
           {"--set", "a.ini", "S", "k", "end\x1a"},
           {"--set", "a.ini", "S\n", "k", "v"},
           {"--del", "a.ini", "S", "k\r"}}) {
    RunState s;
    VerbRequest request;
    // The break must get past ReadVerb, even at the end of a name as in "S\n", since trimming
    // removes only spaces and tabs.
    ASSERT_EQ(ReadVerb(s, args, request), "") << args[2];
    try {
      CheckVerbTexts(s, request);
      // Reached only when nothing was thrown; it records the failure and lets the loop go on.
      ADD_FAILURE() << "not refused: " << args[2];
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number, kIllegalFunctionCall) << args[2];
      EXPECT_EQ(error.FileName, "a.ini") << args[2];
    }
  }
}

}  // namespace
}  // namespace zoruzi
