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
  // A DOS section ends at its first empty line. A Linux file often has one
  // right after the header (php.ini's [PHP], smb.conf's [global]) or between
  // groups of keys, so in a file read by LF the section runs on to the next
  // header: an empty line there ends nothing.
  const bool empty_ends_section = s.IniLineEnds != LineEnds::kLineFeed;
  const int last = s.PatternCount;
  for (s.StatementCursor = s.PatternCursor + 1; s.StatementCursor <= last; ++s.StatementCursor) {
    // The pattern sentinel is no statement: it would delete an INI line
    // reading eof in small letters. An empty statement (a blank line between
    // blocks) deletes nothing; under the DOS rules it could match nothing
    // anyway, as an empty line ends the scan before it is compared.
    if (s.StatementCursor != s.PatternCount && !PatternLine(s, s.StatementCursor).empty()) {
      const int scan_last = s.IniCount;
      for (s.SectionLineIndex = s.SectionIndex + 1; s.SectionLineIndex <= scan_last;
           ++s.SectionLineIndex) {
        const IniLineEntry& line = IniLine(s, s.SectionLineIndex);
        if (BeginsWithBracket(line) || BeginsWithEof(line) ||
            (empty_ends_section && line.empty())) {
          s.SectionLineIndex = s.IniCount;
        }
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
