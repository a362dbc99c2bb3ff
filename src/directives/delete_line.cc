#include "directives/directives.h"
#include "files/text.h"

namespace zoruzi {

namespace {

void DeleteMatchingLine(RunState& s) {
  if (SameTextIgnoringCase(s.Digests, PatternLine(s, s.StatementCursor),
                           IniLine(s, s.SectionLineIndex))) {
    IniLine(s, s.SectionLineIndex) = s.DeletedMark;
    s.SectionLineIndex = s.IniCount;
  }
}

void DeleteStatements(RunState& s) {
  const int last = s.PatternCount;
  for (s.StatementCursor = s.PatternCursor + 1; s.StatementCursor <= last; ++s.StatementCursor) {
    // The pattern sentinel is no statement: it would delete an INI line
    // reading eof in small letters.
    if (s.StatementCursor != s.PatternCount) {
      const int scan_last = s.IniCount;
      for (s.SectionLineIndex = s.SectionIndex + 1; s.SectionLineIndex <= scan_last;
           ++s.SectionLineIndex) {
        if (BeginsWithBracket(IniLine(s, s.SectionLineIndex))) s.SectionLineIndex = s.IniCount;
        if (BeginsWithEof(IniLine(s, s.SectionLineIndex))) s.SectionLineIndex = s.IniCount;
        if (IniLine(s, s.SectionLineIndex).empty()) s.SectionLineIndex = s.IniCount;
        if (s.SectionLineIndex != s.IniCount) DeleteMatchingLine(s);
      }
    }
    // Only now is the statement tested: the line that ends the list has
    // been applied as a statement first.
    const std::string& statement = PatternLine(s, s.StatementCursor);
    if (BeginsWithBracket(statement) || BeginsWithEof(statement)) {
      s.StatementCursor = s.PatternCount;
    }
  }
  s.SectionIndex = 0;
}

}  // namespace

void RunDeleteLine(RunState& s) {
  FindSection(s);
  if (s.SectionIndex != 0) DeleteStatements(s);
  s.PatternCursor = s.SavedCursor;
}

}  // namespace zoruzi
