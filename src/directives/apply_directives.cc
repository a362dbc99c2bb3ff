#include "directives/directives.h"
#include "files/text.h"

namespace zoruzi {

bool IsDirectiveLine(std::string_view line) {
  return line.starts_with(kAddLine) || line.starts_with(kAddSection) ||
         line.starts_with(kDeleteLine) || line.starts_with(kDeleteSection);
}

void ApplyDirectives(RunState& s) {
  const int last = s.PatternCount;
  for (s.PatternCursor = 1; s.PatternCursor <= last; ++s.PatternCursor) {
    // Each test reads the line at PatternCursor afresh: after [AddSection]
    // the cursor stands on that block's section line, which the two tests
    // after it then see.
    if (PatternLine(s, s.PatternCursor).starts_with(kAddLine)) RunAddLine(s);
    if (PatternLine(s, s.PatternCursor).starts_with(kAddSection)) RunAddSection(s);
    if (PatternLine(s, s.PatternCursor).starts_with(kDeleteLine)) RunDeleteLine(s);
    if (PatternLine(s, s.PatternCursor).starts_with(kDeleteSection)) RunDeleteSection(s);
  }
}

void FindSection(RunState& s) {
  s.SectionIndex = 0;
  s.SavedCursor = s.PatternCursor;
  s.PatternCursor += 1;
  // The sentinel names no section: a directive on the last line finds none.
  if (s.PatternCursor >= s.PatternCount) return;
  // The INI sentinel is no section either, so the search stops before it.
  const int last = s.IniCount - 1;
  for (s.SearchIndex = 1; s.SearchIndex <= last; ++s.SearchIndex) {
    if (SameText(s.Digests, IniLine(s, s.SearchIndex), PatternLine(s, s.PatternCursor))) {
      s.SectionIndex = s.SearchIndex;
      s.SearchIndex = s.IniCount;
    }
  }
}

}  // namespace zoruzi
