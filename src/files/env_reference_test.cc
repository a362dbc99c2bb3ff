/*
 * Runs ExpandEnvReference against hand-built environments and checks what it leaves in RunState:
 * the rewritten CurrentLine, the EnvSlot that answered and the outcome added to References. A case
 * starts from a new RunState, calls CreateTables, takes the snapshot where the lookup needs one,
 * sets CurrentLine and then expands. Slots count from 1 in the order of the environment list, and
 * 0 stands for no answer. The larger environments place strings on both sides of the 100th, where
 * the prefix search stops while the exact search goes on.
 */
#include "files/env_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/loader.h"

namespace zoruzi {
namespace {

struct ExpansionCase {
  const char* name;
  std::vector<std::string> env;
  std::string line;
  std::string expanded;  // the line afterwards
  // Counts from 1, so 3 means env[2]; 0 both for a name nothing answers and for a line that holds
  // no reference.
  int slot;              // EnvSlot afterwards
};

TEST(ExpandEnvReferenceTest, Expansions) {
  // The order matters: the cases below give slots as plain numbers, so a string put in anywhere
  // but at the end shifts them. PATHEXT stands before PATH so that a search by prefix alone would
  // answer %PATH% with slot 1 instead of 2.
  const std::vector<std::string> common = {"PATHEXT=.COM", "PATH=C:\\DOS", "TEMP=C:\\TMP", "A=B=C",
                                           "EMPTY=",       "NOEQUALS",     "SPACED=a b  "};
  // In "%A=%" the name is "A=", which no variable can have, as names stop before the first "=";
  // the prefix search then finds "A=B=C" in slot 4. In "%TEMP%%" the reference ends at the second
  // "%", and the third, left alone in the rest of the line, is copied as it is.
  const std::vector<ExpansionCase> cases = {
      {"plain reference", common, "X=%TEMP%", "X=C:\\TMP", 3},
      {"small letters match", common, "X=%temp%", "X=C:\\TMP", 3},
      {"unknown name stays", common, "X=%NOPE%", "X=%NOPE%", 0},
      {"only the first reference", common, "%TEMP% and %TEMP%", "C:\\TMP and %TEMP%", 3},
      {"third percent stays", common, "%TEMP%%", "C:\\TMP%", 3},
      {"the variable named wins over an earlier one beginning alike", common, "%PATH%",
       "C:\\DOS", 2},
      {"one letter matches the first string beginning with it", common, "%P%", ".COM", 1},
      {"two percent signs are one literal percent", common, "a%%b", "a%b", 0},
      {"two percent signs, empty environment", {}, "a%%b", "a%b", 0},
      {"whole text after the first equals", common, "%A%", "B=C", 4},
      {"name holding equals", common, "%A=%", "B=C", 4},
      {"empty value", common, "k=%EMPTY%;", "k=;", 5},
      {"string without equals gives all of it", common, "%NOEQ%", "NOEQUALS", 6},
      {"value with spaces kept whole", common, "v=%SPACED%.", "v=a b  .", 7},
      {"spaces count in the name", common, "% TEMP%", "% TEMP%", 0},
      {"name longer than every string", common, "%TEMPERATURE%", "%TEMPERATURE%", 0},
      {"leading spaces kept", common, "  %TEMP%  ", "  C:\\TMP  ", 3},
      {"percent inside the value not expanded", {"P=%TEMP%", "TEMP=x"}, "%P%", "%TEMP%", 1},
  };
  for (const ExpansionCase& c : cases) {
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, c.env);
    s.CurrentLine = c.line;
    EXPECT_EQ(ExpandEnvReference(s), 0) << c.name;
    EXPECT_EQ(s.CurrentLine, c.expanded) << c.name;
    EXPECT_EQ(s.EnvSlot, c.slot) << c.name;
  }
}

// A variable is found by its name wherever it stands in the environment; a
// name that no variable has falls back on the first of the first 100
// strings beginning with it, so the 100th is the last that a prefix reaches.
TEST(ExpandEnvReferenceTest, NamedVariableAnywherePrefixWithinTheFirstHundred) {
  // The first hundred, whatever the pattern's limit.
  for (const int position : {1, 100, 101, 150}) {
    // The filler neither is named LATE nor begins with LAT, so only the string put at `position`
    // can answer.
    std::vector<std::string> env(150, "X=1");
    env[static_cast<std::size_t>(position - 1)] = "LATE=found";
    for (const int case_number : {0, 1, 2, 3}) {
      // The case number packs two choices: even is exact, odd is prefix; 0 and 1 take the limit
      // 100, 2 and 3 take 5000. Case 3 is thus a prefix lookup with the limit 5000.
      const bool exact = case_number % 2 == 0;
      const int pattern_limit = case_number < 2 ? 100 : 5000;
      const std::string name = std::string(exact ? "exact" : "prefix") + ", string " +
                               std::to_string(position) + ", pattern limit " +
                               std::to_string(pattern_limit);
      RunState s;
      s.PatternLimit = pattern_limit;
      CreateTables(s);
      TakeEnvSnapshot(s, env);
      s.CurrentLine = exact ? "%late%" : "%LAT%";
      // The prefix search includes slot 100, so %LAT% is answered at position 100 and stays as
      // written at 101.
      const bool found = exact || position <= 100;
      EXPECT_EQ(ExpandEnvReference(s, 7), 0) << name;
      EXPECT_EQ(s.CurrentLine, found ? "found" : "%LAT%") << name;
      EXPECT_EQ(s.EnvSlot, found ? position : 0) << name;
      // An unanswered reference is recorded too, with kNone and no variable, so the count is 1
      // either way; ASSERT stops here before References[0] could be read from an empty list.
      ASSERT_EQ(s.References.size(), 1u) << name;
      const ReferenceOutcome& r = s.References[0];
      EXPECT_EQ(r.Line, 7) << name;
      // Name keeps the letters of the line, while Variable below keeps those of the environment.
      EXPECT_EQ(r.Name, exact ? "late" : "LAT") << name;
      EXPECT_EQ(r.Match, !found  ? ReferenceMatch::kNone
                         : exact ? ReferenceMatch::kExact
                                 : ReferenceMatch::kPrefix)
          << name;
      EXPECT_EQ(r.Variable, found ? "LATE" : "") << name;
    }
  }
}

// An environment as a Windows host or a CI job leaves it: names that begin
// other names come first, and the ones meant come after the 100th string.
TEST(ExpandEnvReferenceTest, TheVariableNamedNotTheFirstBeginningAlike) {
  std::vector<std::string> env = {"PATHEXT=.COM;.EXE", "USERNAME=ci-runner",
                                  "UseRazorBuildServer=false", "Path=C:\\Windows"};
  // Four strings and 146 fillers make 150. HOME has to stay past the 100th, or %HO% would be
  // answered by prefix.
  for (int i = 0; i < 146; ++i) env.push_back("FILLER" + std::to_string(i) + "=x");
  env.push_back("PATH=/usr/bin");      // string 151
  env.push_back("USER=alice");         // string 152
  env.push_back("HOME=/home/alice");   // string 153
  struct Case {
    const char* name;
    std::string line;
    std::string expanded;
    ReferenceMatch match;
    std::string variable;
  };
  // Compared without case, both USERNAME and UseRazorBuildServer begin with USER, yet string 152
  // answers %USER% because the exact search runs first. No variable is named US, so string 2, the
  // first to begin with it, answers.
  const std::vector<Case> cases = {
      {"USER after USERNAME and Use...", "u=%USER%", "u=alice", ReferenceMatch::kExact, "USER"},
      {"small letters find USER", "u=%user%", "u=alice", ReferenceMatch::kExact, "USER"},
      {"USERNAME itself", "%USERNAME%", "ci-runner", ReferenceMatch::kExact, "USERNAME"},
      // Case-blind names: Path, string 4, is named PATH too and comes first.
      {"PATH: the first string named so", "%PATH%", "C:\\Windows", ReferenceMatch::kExact,
       "Path"},
      {"PATHEXT itself", "%PATHEXT%", ".COM;.EXE", ReferenceMatch::kExact, "PATHEXT"},
      {"HOME past the 100th string", "h=%HOME%/x", "h=/home/alice/x", ReferenceMatch::kExact,
       "HOME"},
      {"no variable named US: the first beginning with it", "%US%", "ci-runner",
       ReferenceMatch::kPrefix, "USERNAME"},
      {"HO begins only strings past the 100th", "%HO%", "%HO%", ReferenceMatch::kNone, ""},
      {"nothing answers: the reference stays", "x=%NOPE%", "x=%NOPE%", ReferenceMatch::kNone, ""},
  };
  for (const Case& c : cases) {
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, env);
    s.CurrentLine = c.line;
    EXPECT_EQ(ExpandEnvReference(s), 0) << c.name;
    EXPECT_EQ(s.CurrentLine, c.expanded) << c.name;
    ASSERT_EQ(s.References.size(), 1u) << c.name;
    EXPECT_EQ(s.References[0].Match, c.match) << c.name;
    EXPECT_EQ(s.References[0].Variable, c.variable) << c.name;
  }
}

// "%%" is a literal "%", before and after the reference, and never begins
// one; the first "%" that begins no "%%" begins the reference.
TEST(ExpandEnvReferenceTest, DoublePercentIsALiteralPercent) {
  const std::vector<std::string> env = {"TEMP=C:\\TMP", "USER=alice", "P=50%%"};
  struct Case {
    const char* name;
    std::string line;
    // Empty can mark the error because no case here expands to an empty line.
    std::string expanded;  // empty: error 5
  };
  // In "%%%TEMP%%%" the first two signs are skipped as a literal, the reference runs from index 2
  // to 7, and the last two become one "%". In "%USER%%%%" three signs follow the reference: a pair
  // giving "%" and a lone one that stays, hence "alice%%".
  const std::vector<Case> cases = {
      {"alone", "%%", "%"},
      {"doubled", "%%%%", "%%"},
      {"in a Samba line", "log file = /var/log/samba/log.%%m", "log file = /var/log/samba/log.%m"},
      {"in a desktop line", "Exec=app %%U", "Exec=app %U"},
      {"before a reference", "100%% of %USER%", "100% of alice"},
      {"after a reference", "%USER% is 100%% done", "alice is 100% done"},
      {"before and after", "%%%TEMP%%%", "%C:\\TMP%"},
      {"three: the third is lone", "%%%", ""},
      {"a lone % after the reference stays", "%TEMP% 5%", "C:\\TMP 5%"},
      {"a second reference stays, its %% not", "%TEMP% %USER% %%", "C:\\TMP %USER% %"},
      {"around a reference nothing answers", "%%%NOPE%%%", "%%NOPE%%"},
      {"a % in the value is not read again", "%P%%%", "50%%%"},
      {"the reference ends at the next %", "%USER%%%%", "alice%%"},
      {"a lone % before the end", "a%%b%", ""},
  };
  for (const Case& c : cases) {
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, env);
    s.CurrentLine = c.line;
    EXPECT_EQ(ExpandEnvReference(s), c.expanded.empty() ? 5 : 0) << c.name;
    // On error the line must come back whole: "a%%b%" keeps its "%%" too.
    EXPECT_EQ(s.CurrentLine, c.expanded.empty() ? c.line : c.expanded) << c.name;
  }
}

TEST(ExpandEnvReferenceTest, ValueThatWouldNotReadBackIsError5) {
  // The second literal is split because a hex escape takes in every hex digit after it, and "b" is
  // one.
  for (const std::string value : {"site\r",
                                  "a\x1a"
                                  "b"}) {
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, {"V=" + value, "W=a\nb"});
    // A line feed is refused only when IniLineEnds is kLineFeed, which this state does not set.
    s.CurrentLine = "x=%W%";
    EXPECT_EQ(ExpandEnvReference(s), 0) << "a line feed is kept";
    EXPECT_EQ(s.CurrentLine, "x=a\nb") << "a line feed is kept";
    s.CurrentLine = "x=%V%";
    EXPECT_EQ(ExpandEnvReference(s), 5) << "value holding byte " << int(value.back());
    EXPECT_EQ(s.CurrentLine, "x=%V%") << "value holding byte " << int(value.back());
  }
}

// No snapshot is taken: the missing second "%" is noticed before any name is looked up.
TEST(ExpandEnvReferenceTest, LonePercentIsError5) {
  for (const std::string line : {"%", "x=%", "%abc", "  %  "}) {
    RunState s;
    CreateTables(s);
    s.CurrentLine = line;
    EXPECT_EQ(ExpandEnvReference(s), 5) << "[" << line << "]";
  }
}

}  // namespace
}  // namespace zoruzi
