// What the engine records of each directive, and what --strict requires of
// a pattern, run on texts in memory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "directives/directives.h"
#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

using testing::CrLf;

// One row of the table below. The INI text belongs to the row because the case of a section line
// run as a directive needs an INI line that is itself a directive text.
struct RecordCase {
  const char* name;
  std::vector<std::string> ini;
  std::vector<std::string> pattern;
  // Filled by position in the table: directive, its pattern line, section line, INI line found,
  // pattern line that found it, lines added, lines deleted. The last four are plain numbers side
  // by side, so two swapped values still compile.
  std::vector<StepOutcome> steps;
};

TEST(StepRecordTest, EachDirectiveSaysWhatItFoundAndDid) {
  const std::vector<std::string> ini = {"[Boot]", "shell=command.com", "", "[Network]",
                                        "Timeout=10", "Old=1", "", "[Legacy]", "Mode=2"};
  const std::vector<RecordCase> cases = {
      {"[AddLine] found", ini, {"; remark", "[AddLine] x", "[Network]", "Timeout=30", "Retry=2"},
       {{"[AddLine]", 2, "[Network]", 4, 3, 2, 0}}},
      {"[AddLine] not found", ini, {"[AddLine]", "[Nope]", "a=1"},
       {{"[AddLine]", 1, "[Nope]", 0, 0, 0, 0}}},
      {"[DeleteLine]: one statement matches, one does not", ini,
       {"[DeleteLine]", "[Network]", "old=1", "gone=1"},
       {{"[DeleteLine]", 1, "[Network]", 4, 2, 0, 1}}},
      {"[DeleteSection] counts the blank line it deletes", ini,
       {"[DeleteSection]", "[Network]"}, {{"[DeleteSection]", 1, "[Network]", 4, 2, 0, 4}}},
      {"[DeleteSection] named by a later line of its block", ini,
       {"[DeleteSection]", "[X]", "[Legacy]"}, {{"[DeleteSection]", 1, "[X]", 8, 3, 0, 2}}},
      {"[AddSection] new", ini, {"[AddSection]", "[Sound]", "Volume=7"},
       {{"[AddSection]", 1, "[Sound]", 0, 0, 4, 0}}},
      {"[AddSection] replacing", ini, {"[AddSection]", "[Legacy]", "Mode=3"},
       {{"[AddSection]", 1, "[Legacy]", 8, 2, 3, 2}}},
      // Lines are counted in the text as the earlier directives left it.
      {"found where the earlier directives left it", ini,
       {"[DeleteSection]", "[Boot]", "[AddLine]", "[Network]", "a=1", "b=2", "[DeleteLine]",
        "[Legacy]", "Mode=2"},
       {{"[DeleteSection]", 1, "[Boot]", 1, 2, 0, 3},
        {"[AddLine]", 3, "[Network]", 1, 4, 2, 0},
        {"[DeleteLine]", 7, "[Legacy]", 7, 8, 0, 1}}},
      // The dispatcher runs the section line of an [AddSection] as the
      // directive it begins with: a step of its own, which here finds the
      // statement just appended.
      {"section line run as a directive", {"[A]", "[DeleteSection]", "x"},
       {"[AddSection]", "[DeleteSection]", "n=1"},
       {{"[AddSection]", 1, "[DeleteSection]", 2, 2, 3, 2},
        {"[DeleteSection]", 2, "n=1", 3, 3, 0, 2}}},
      {"directive on the last line", ini, {"[AddLine]"}, {{"[AddLine]", 1, "", 0, 0, 0, 0}}},
  };
  for (const RecordCase& c : cases) {
    // A new state for each case, since the engine edits the INI lines in place and Steps must hold
    // this case's records alone.
    RunState s;
    testing::LoadTexts(s, CrLf(c.ini), CrLf(c.pattern));
    // Strict is not set here, so a section that is not found leaves a record with zeros. Under
    // --strict the same [AddLine] would throw UnmetRequirement and end the run.
    ApplyDirectives(s);
    ASSERT_EQ(s.Steps.size(), c.steps.size()) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const StepOutcome& got = s.Steps[i];
      const StepOutcome& want = c.steps[i];
      const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1);
      // The bare directive text, without what follows it on the line: "[AddLine] x" is recorded as
      // [AddLine].
      EXPECT_EQ(got.Step, want.Step) << where;
      EXPECT_EQ(got.Line, want.Line) << where;
      EXPECT_EQ(got.Section, want.Section) << where;
      EXPECT_EQ(got.FoundAt, want.FoundAt) << where;
      EXPECT_EQ(got.FoundBy, want.FoundBy) << where;
      // Includes lines the pattern does not hold: a new [Sound] with one statement counts 4, for
      // the two pattern lines and a separating line on either side.
      EXPECT_EQ(got.Added, want.Added) << where;
      EXPECT_EQ(got.Deleted, want.Deleted) << where;
    }
  }
}

// Loads the texts with `env`, applies the pattern under --strict and returns
// the requirement that failed, if one did; `written` gets the new text.
std::optional<UnmetRequirement> RunStrictly(const std::vector<std::string>& ini,
                                            const std::vector<std::string>& pattern,
                                            std::string& written,
                                            const std::vector<std::string>& env = {}) {
  RunState s;
  testing::LoadTexts(s, CrLf(ini), CrLf(pattern), env);
  // The cause of a missing section quotes this path, as in "no line of php.ini is [Php]", so the
  // expected texts depend on it.
  s.IniFilePath = "php.ini";
  s.Strict = true;
  try {
    // Throws either from the check of the whole pattern, before the INI text is touched, or from a
    // directive that finds no section line.
    ApplyDirectives(s);
  } catch (const UnmetRequirement& unmet) {
    // `written` keeps what it held before, so a caller must look at the result before reading it.
    return unmet;
  }
  written = testing::WrittenText(s);
  return std::nullopt;
}

TEST(StrictTest, WhatFailsTheRun) {
  // [PHP] and [Php] differ by case only. INI lines are compared byte for byte, so the row that
  // asks for [Php] must fail.
  const std::vector<std::string> ini = {"[PHP]", "engine=On", "", "[CLI Server]", "color=On"};
  struct Case {
    const char* name;
    std::vector<std::string> pattern;
    // The pattern line blamed: the section line when no INI line equals it, but the directive's
    // own line when nothing follows it.
    int line;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"[AddLine] names no INI line", {"[AddLine]", "[Php]", "x=1"}, 2,
       "no line of php.ini is [Php], so [AddLine] has no section to work on (--strict)"},
      {"[DeleteLine] names no INI line", {"[AddLine]", "[PHP]", "x=1", "[DeleteLine]", "[CLI]",
                                          "color=On"},
       5, "no line of php.ini is [CLI], so [DeleteLine] has no section to work on (--strict)"},
      {"[AddLine] on the last line", {"[AddLine]"}, 1,
       "[AddLine] is the last line: no section line follows it (--strict)"},
      {"[AddSection] on the last line", {"[AddSection]"}, 1,
       "[AddSection] is the last line: no section line follows it (--strict)"},
      {"[DeleteSection] on the last line", {"[DeleteSection]"}, 1,
       "[DeleteSection] is the last line: no section line follows it (--strict)"},
      {"small letters", {"[addline]", "[PHP]", "x=1"}, 1,
       "[addline] is no directive: [AddLine] is written in exactly these letters, with no "
       "spaces (--strict)"},
      {"one capital wrong, after a good block",
       {"[DeleteSection]", "[CLI Server]", "[Addline]", "[PHP]", "x=1"}, 3,
       "[Addline] is no directive: [AddLine] is written in exactly these letters, with no "
       "spaces (--strict)"},
      {"a space inside the bracket", {"[ AddLine]", "[PHP]", "x=1"}, 1,
       "[ AddLine] is no directive: [AddLine] is written in exactly these letters, with no "
       "spaces (--strict)"},
      {"a space in the name, a remark after", {"[Delete Section] old", "[PHP]"}, 1,
       "[Delete Section] is no directive: [DeleteSection] is written in exactly these letters, "
       "with no spaces (--strict)"},
      {"a tab before", {"\t[AddSection]", "[S]"}, 1,
       "\t[AddSection] is no directive: [AddSection] is written in exactly these letters, with no "
       "spaces (--strict)"},
      {"a reference nothing answers", {"[AddLine]", "[PHP]", "user=%NOPE%"}, 3,
       "no environment variable answers %NOPE% (--strict)"},
      // The pattern's own flaws come first, in line order, before any directive runs.
      {"the first flaw in line order", {"[AddLine]", "[Nope]", "a=%NOPE%", "[deleteline]"}, 3,
       "no environment variable answers %NOPE% (--strict)"},
  };
  for (const Case& c : cases) {
    // Needed for the call only; these runs end before it is filled.
    std::string written;
    const std::optional<UnmetRequirement> unmet = RunStrictly(ini, c.pattern, written);
    // Guards the reads below, as an empty optional must not be dereferenced.
    ASSERT_TRUE(unmet.has_value()) << c.name;
    EXPECT_EQ(unmet->Line, c.line) << c.name;
    EXPECT_EQ(unmet->Cause, c.cause) << c.name;
    EXPECT_EQ(unmet->FileName, "") << c.name << ": the pattern file";
  }
}

// What --strict lets pass, the state asked for holding, writes what a run
// without it writes.
TEST(StrictTest, WhatPassesAsWithout) {
  const std::vector<std::string> ini = {"[PHP]", "engine=On", "", "[CLI Server]", "color=On"};
  struct Case {
    const char* name;
    std::vector<std::string> pattern;
  };
  // The brackets that spell no directive pass for different reasons: [AddLineX] and [Add-Line]
  // keep a character too many once spaces are dropped and letters raised, and "[AddLine" has no
  // closing bracket, so it is not compared at all.
  const std::vector<Case> cases = {
      {"[AddSection] of a new section", {"[AddSection]", "[New]", "a=1"}},
      {"[AddSection] replacing one", {"[AddSection]", "[PHP]", "a=1"}},
      {"[DeleteLine] statement matching nothing", {"[DeleteLine]", "[PHP]", "gone=1"}},
      {"[DeleteSection] of a section that is gone", {"[DeleteSection]", "[Old]"}},
      {"[DeleteSection] after an empty line", {"[DeleteSection]", "", "[CLI Server]"}},
      {"a directive with a remark after it", {"[AddLine] the engine", "[PHP]", "x=1"}},
      {"brackets that spell no directive", {"[AddLineX]", "[Add-Line]", "[AddLine", "; [add]"}},
      {"a reference answered by prefix, and %%", {"[AddLine]", "[PHP]", "u=%US% at 100%%"}},
      {"a section line a directive runs", {"[AddSection]", "[DeleteSection]", "n=1"}},
  };
  for (const Case& c : cases) {
    std::string written;
    const std::optional<UnmetRequirement> unmet =
        RunStrictly(ini, c.pattern, written, {"USERNAME=runner"});
    EXPECT_FALSE(unmet.has_value()) << c.name << ": " << (unmet ? unmet->Cause : "");
    // The expected text comes from a run without --strict rather than from the table, so it needs
    // the same environment; otherwise %US% would come out differently.
    EXPECT_EQ(written, testing::PatchText(CrLf(ini), CrLf(c.pattern), {"USERNAME=runner"}))
        << c.name;
  }
}

// "Make sure this section is gone": under --strict a [DeleteSection] tries
// its own section line only, so once the section is gone a second run
// deletes nothing, where the lines below it (a remark that equals an INI
// comment, the section line of a misspelt block) would otherwise be taken.
TEST(StrictTest, DeleteSectionTriesItsSectionLineOnly) {
  const std::vector<std::string> ini = {"[PHP]", "; Quick Reference", "engine=On", "",
                                        "[CLI Server]", "color=On"};
  const std::vector<std::string> pattern = {"[DeleteSection]", "[CLI Server]",
                                            "; Quick Reference"};
  const std::string once = CrLf({"[PHP]", "; Quick Reference", "engine=On", ""});
  std::string written;
  // An assertion, not an expectation: after a failed run `written` would be empty or, further
  // down, still hold the first run's text, which equals `once` and would let the second check pass
  // wrongly.
  ASSERT_FALSE(RunStrictly(ini, pattern, written).has_value());
  EXPECT_EQ(written, once) << "first run, strict";
  // Without --strict the result is the same here, because [CLI Server] is still present and
  // matches before the remark is tried.
  EXPECT_EQ(testing::PatchText(CrLf(ini), CrLf(pattern)), once) << "first run";

  const std::vector<std::string> after = {"[PHP]", "; Quick Reference", "engine=On", ""};
  ASSERT_FALSE(RunStrictly(after, pattern, written).has_value());
  EXPECT_EQ(written, once) << "second run, strict: nothing deleted";
  EXPECT_EQ(testing::PatchText(once, CrLf(pattern)), CrLf({"[PHP]"}))
      << "second run without --strict: the remark named a section";
}

}  // namespace
}  // namespace zoruzi
