#include <algorithm>
#include <utility>

#include "directives/directives.h"
#include "directives/line_index.h"
#include "files/text.h"

namespace zoruzi {

namespace {

void MarkSectionDeleted(RunState& s) {
  IniLine(s, s.SectionIndex) = s.DeletedMark;
  const int last = s.IniCount;
  // Each line is read once, and through the table's reading side: a slot
  // handed out for writing has its block counted again.
  const auto& lines = std::as_const(s.IniLines);
  for (s.SectionLineIndex = s.SectionIndex + 1; s.SectionLineIndex <= last; ++s.SectionLineIndex) {
    const std::string_view line = lines[static_cast<std::size_t>(s.SectionLineIndex)];
    // The sentinel, in slot IniCount, begins with EOF: the loop ends there.
    if (BeginsWithEof(line) || BeginsWithBracket(line)) {
      s.SectionLineIndex = s.IniCount;
    } else {
      IniLine(s, s.SectionLineIndex) = s.DeletedMark;
    }
  }
  s.SectionIndex = 0;
}

}  // namespace

void RunDeleteSection(RunState& s, DeleteSectionCaller caller) {
  s.SectionIndex = 0;
  s.SavedCursor = s.PatternCursor;
  // The candidates: for [AddSection], its section line alone; for the
  // directive, the lines of its own block, from the line after it up to the
  // next directive line, the sentinel never. A section that does not exist
  // is then simply not deleted, rather than one named by a later block.
  int first = s.PatternCursor;
  int last = s.PatternCursor;
  if (caller == DeleteSectionCaller::kDirective) {
    first = s.PatternCursor + 1;
    last = first - 1;
    while (last + 1 < s.PatternCount && !IsDirectiveLine(PatternLine(s, last + 1))) last += 1;
    // Under --strict only the section line is tried, the first line of the
    // block that is not empty (an empty line names no section): once the
    // section is gone, a run again deletes nothing, rather than a section
    // that a remark or a misspelt block below happens to name.
    if (s.Strict) {
      while (first <= last && PatternLine(s, first).empty()) first += 1;
      last = std::min(last, first);
    }
  }
  for (s.CandidateCursor = first; s.CandidateCursor <= last; ++s.CandidateCursor) {
    // An empty candidate equals no line the search accepts; the index knows
    // the first equal line of any other one it holds.
    const std::string& candidate = PatternLine(s, s.CandidateCursor);
    const int found = candidate.empty() ? 0 : FirstEqualLine(s, candidate);
    if (found >= 0) s.SectionIndex = found;
    const int search_last = found >= 0 ? 0 : s.IniCount - 1;
    for (s.SearchIndex = 1; s.SearchIndex <= search_last; ++s.SearchIndex) {
      const std::string_view line = IniLine(s, s.SearchIndex);
      if (!line.empty() && SameText(s.Digests, line, PatternLine(s, s.CandidateCursor))) {
        s.SectionIndex = s.SearchIndex;
        s.SearchIndex = s.IniCount;
      }
    }
    if (s.SectionIndex != 0) {
      RecordFound(s, s.CandidateCursor);
      if (caller == DeleteSectionCaller::kDirective) s.DeletedHeaders.insert(candidate);
      MarkSectionDeleted(s);
      s.CandidateCursor = s.PatternCount;
    }
  }
  s.PatternCursor = s.SavedCursor;
}

}  // namespace zoruzi
