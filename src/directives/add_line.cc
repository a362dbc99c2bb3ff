#include "directives/directives.h"
#include "directives/line_index.h"

namespace zoruzi {

namespace {

// Inserts the statement at StatementCursor right after the entry at
// InsertAfter; the later entries, the sentinel with them, move down a slot.
void InsertLine(RunState& s) {
  // The entries p + 1 to n, the sentinel last, move down one slot (n is
  // IniCount, p InsertAfter). Only views move, and only those of one block
  // of IniLines, so an insertion costs the same whatever the lines' lengths
  // and wherever it lands.
  RequireWritableLine(s, s.StatementCursor);
  InsertIniLine(s, s.InsertAfter + 1, PatternLine(s, s.StatementCursor));
}

void InsertStatements(RunState& s) {
  s.InsertAfter = s.SectionIndex;
  const int last = s.PatternCount;
  for (s.StatementCursor = s.PatternCursor + 1; s.StatementCursor <= last; ++s.StatementCursor) {
    // The tests read the line afresh, so once the list has ended they look
    // at the sentinel and change nothing.
    if (BeginsWithBracket(PatternLine(s, s.StatementCursor))) s.StatementCursor = s.PatternCount;
    if (BeginsWithEof(PatternLine(s, s.StatementCursor))) s.StatementCursor = s.PatternCount;
    if (PatternLine(s, s.StatementCursor).empty()) s.StatementCursor = s.PatternCount;
    if (s.StatementCursor != s.PatternCount) InsertLine(s);
    s.InsertAfter += 1;
  }
  s.SectionIndex = 0;
}

}  // namespace

void RunAddLine(RunState& s) {
  FindSection(s);
  if (s.SectionIndex != 0) InsertStatements(s);
  s.PatternCursor = s.SavedCursor;
}

}  // namespace zoruzi
