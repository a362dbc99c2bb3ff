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
  int slot;              // EnvSlot afterwards
};

TEST(ExpandEnvReferenceTest, Expansions) {
  const std::vector<std::string> common = {"PATHEXT=.COM", "PATH=C:\\DOS", "TEMP=C:\\TMP", "A=B=C",
                                           "EMPTY=",       "NOEQUALS",     "SPACED=a b  "};
  const std::vector<ExpansionCase> cases = {
      {"plain reference", common, "X=%TEMP%", "X=C:\\TMP", 3},
      {"small letters match", common, "X=%temp%", "X=C:\\TMP", 3},
      {"unknown name stays", common, "X=%NOPE%", "X=%NOPE%", 0},
      {"only the first reference", common, "%TEMP% and %TEMP%", "C:\\TMP and %TEMP%", 3},
      {"third percent stays", common, "%TEMP%%", "C:\\TMP%", 3},
      {"prefix match: first string wins", common, "%PATH%", ".COM", 1},
      {"one letter matches the first string beginning with it", common, "%P%", ".COM", 1},
      {"empty name takes slot 1", common, "a%%b", "a.COMb", 1},
      {"empty name, empty environment", {}, "a%%b", "ab", 1},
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

// The snapshot holds the first 100 strings: the 100th is found, the 101st is
// out of reach.
TEST(ExpandEnvReferenceTest, TheHundredthStringIsTheLastFound) {
  for (const int position : {100, 101}) {
    std::vector<std::string> env(static_cast<std::size_t>(position - 1), "X=1");
    env.push_back("LATE=found");
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, env);
    s.CurrentLine = "%LATE%";
    EXPECT_EQ(ExpandEnvReference(s), 0) << "string " << position;
    EXPECT_EQ(s.CurrentLine, position == 100 ? "found" : "%LATE%") << "string " << position;
    EXPECT_EQ(s.EnvSlot, position == 100 ? 100 : 0) << "string " << position;
  }
}

TEST(ExpandEnvReferenceTest, ValueThatWouldNotReadBackIsError5) {
  for (const std::string value : {"site\r",
                                  "a\x1a"
                                  "b"}) {
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, {"V=" + value, "W=a\nb"});
    s.CurrentLine = "x=%W%";
    EXPECT_EQ(ExpandEnvReference(s), 0) << "a line feed is kept";
    EXPECT_EQ(s.CurrentLine, "x=a\nb") << "a line feed is kept";
    s.CurrentLine = "x=%V%";
    EXPECT_EQ(ExpandEnvReference(s), 5) << "value holding byte " << int(value.back());
    EXPECT_EQ(s.CurrentLine, "x=%V%") << "value holding byte " << int(value.back());
  }
}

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
