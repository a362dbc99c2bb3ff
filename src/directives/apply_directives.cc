#include "directives/directives.h"
#include "directives/line_index.h"
#include "files/text.h"

namespace zoruzi {

bool IsDirectiveLine(std::string_view line) {
  return line.starts_with(kAddLine) || line.starts_with(kAddSection) ||
         line.starts_with(kDeleteLine) || line.starts_with(kDeleteSection);
}

namespace {

// The entries of IniLines that a directive has not deleted, slots 1 to
// `last`: the lines of the text as it stands. The table keeps the count of
// each block, so a step costs the blocks it changed, not the whole table.
int LiveLines(const RunState& s, int last) {
  const auto live = [&s](const IniLineEntry& entry) { return !IsDeletedLine(s, entry); };
  return static_cast<int>(s.IniLines.CountIn(1, static_cast<std::size_t>(last) + 1, live));
}

// Runs the directive `routine` on the line at PatternCursor and, under
// s.CountSteps, records in s.Steps what it found and did;
// under --strict, fails the run when it had no section line, or when an
// [AddLine] or [DeleteLine] found no section.
template <typename Routine>
void RunStep(RunState& s, std::string_view directive, Routine routine) {
  StepOutcome step;
  step.Step = std::string(directive);
  step.Line = s.PatternCursor;
  const bool has_section_line = s.PatternCursor + 1 < s.PatternCount;
  if (has_section_line) step.Section = PatternLine(s, s.PatternCursor + 1);
  const int count_before = s.IniCount;
  // Counting the lines costs more than most steps: it is done only for the
  // reports that show the counts.
  const bool counted = s.CountSteps;
  const int live_before = counted ? LiveLines(s, s.IniCount - 1) : 0;
  s.FoundSlot = 0;
  s.FoundBy = 0;
  routine(s);
  if (s.FoundSlot != 0) {
    // The lines before the one found are as they were when it was found:
    // every directive edits from that line on, or appends at the end.
    if (counted) step.FoundAt = LiveLines(s, s.FoundSlot - 1) + 1;
    step.FoundBy = s.FoundBy;
  }
  step.Added = s.IniCount - count_before;
  if (counted) step.Deleted = live_before + step.Added - LiveLines(s, s.IniCount - 1);
  // Unshown, a run of many directives keeps no record of each.
  if (counted) s.Steps.push_back(step);
  if (!s.Strict) return;
  if (!has_section_line) {
    throw UnmetRequirement{std::string(), step.Line,
                           step.Step + " is the last line: no section line follows it (--strict)"};
  }
  if (s.FoundSlot == 0 && (directive == kAddLine || directive == kDeleteLine)) {
    throw UnmetRequirement{std::string(), step.Line + 1,
                           "no line of " + s.IniFilePath + " is " + step.Section + ", so " +
                               step.Step + " has no section to work on (--strict)"};
  }
}

}  // namespace

void RecordFound(RunState& s, int pattern_line) {
  s.FoundSlot = s.SectionIndex;
  s.FoundBy = pattern_line;
}

void ApplyDirectives(RunState& s) {
  if (s.Strict) RequireWellFormedPattern(s);
  IndexIniLines(s);
  const int last = s.PatternCount;
  for (s.PatternCursor = 1; s.PatternCursor <= last; ++s.PatternCursor) {
    // Each test reads the line at PatternCursor afresh: after [AddSection]
    // the cursor stands on that block's section line, which the two tests
    // after it then see.
    if (PatternLine(s, s.PatternCursor).starts_with(kAddLine)) RunStep(s, kAddLine, RunAddLine);
    if (PatternLine(s, s.PatternCursor).starts_with(kAddSection)) {
      RunStep(s, kAddSection, RunAddSection);
    }
    if (PatternLine(s, s.PatternCursor).starts_with(kDeleteLine)) {
      RunStep(s, kDeleteLine, RunDeleteLine);
    }
    if (PatternLine(s, s.PatternCursor).starts_with(kDeleteSection)) {
      RunStep(s, kDeleteSection, [](RunState& state) { RunDeleteSection(state); });
    }
  }
}

void FindSection(RunState& s) {
  s.SectionIndex = 0;
  s.SavedCursor = s.PatternCursor;
  s.PatternCursor += 1;
  // The sentinel names no section: a directive on the last line finds none.
  if (s.PatternCursor >= s.PatternCount) return;
  // The index knows the first equal line when it holds the section line;
  // then no slot is searched. The INI sentinel is no section either, so the
  // search stops before it.
  const int found = FirstEqualLine(s, PatternLine(s, s.PatternCursor));
  if (found >= 0) s.SectionIndex = found;
  const int last = found >= 0 ? 0 : s.IniCount - 1;
  for (s.SearchIndex = 1; s.SearchIndex <= last; ++s.SearchIndex) {
    if (SameText(s.Digests, IniLine(s, s.SearchIndex), PatternLine(s, s.PatternCursor))) {
      s.SectionIndex = s.SearchIndex;
      s.SearchIndex = s.IniCount;
    }
  }
  if (s.SectionIndex != 0) RecordFound(s, s.PatternCursor);
}

}  // namespace zoruzi
