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
  int slot;              // SectionIndex afterwards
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
    ExpandEnvReference(s);
    EXPECT_EQ(s.CurrentLine, c.expanded) << c.name;
    EXPECT_EQ(s.SectionIndex, c.slot) << c.name;
  }
}

TEST(ExpandEnvReferenceTest, BeyondTheHundredthStringIsNotFound) {
  std::vector<std::string> env(100, "X=1");
  env.push_back("LATE=found");
  RunState s;
  CreateTables(s);
  TakeEnvSnapshot(s, env);
  s.CurrentLine = "%LATE%";
  ExpandEnvReference(s);
  EXPECT_EQ(s.CurrentLine, "%LATE%");
}

TEST(ExpandEnvReferenceTest, ValueThatWouldNotReadBackIsError5) {
  for (const std::string value : {"site\r",
                                  "a\x1a"
                                  "b"}) {
    RunState s;
    CreateTables(s);
    TakeEnvSnapshot(s, {"V=" + value, "W=a\nb"});
    s.CurrentLine = "x=%W%";
    ExpandEnvReference(s);
    EXPECT_EQ(s.CurrentLine, "x=a\nb") << "a line feed is kept";
    s.CurrentLine = "x=%V%";
    try {
      ExpandEnvReference(s);
      ADD_FAILURE() << "no error for a value holding byte " << int(value.back());
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.Number, 5);
    }
  }
}

TEST(ExpandEnvReferenceTest, LonePercentIsError5) {
  for (const std::string line : {"%", "x=%", "%abc", "  %  "}) {
    RunState s;
    CreateTables(s);
    s.CurrentLine = line;
    try {
      ExpandEnvReference(s);
      ADD_FAILURE() << "no error for [" << line << "]";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.Number, 5) << "[" << line << "]";
    }
  }
}

}  // namespace
}  // namespace zoruzi
