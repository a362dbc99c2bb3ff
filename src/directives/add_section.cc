#include "directives/directives.h"
#include "directives/line_index.h"

namespace zoruzi {

namespace {

// A line holding one space separates an appended section from its
// neighbours; it is not empty, so it stays in the written file.
constexpr std::string_view kSeparatorLine = " ";

// `text` must stay put for the run: a pattern line or a constant.
void AppendLine(RunState& s, std::string_view text) {
  PutIniLine(s, s.IniCount, text);
  s.IniCount += 1;
}

void AppendSection(RunState& s) {
  if (s.SectionReplaced == 0) AppendLine(s, kSeparatorLine);
  RequireWritableLine(s, s.PatternCursor);
  AppendLine(s, PatternLine(s, s.PatternCursor));
  const int last = s.PatternCount;
  for (s.StatementCursor = s.PatternCursor + 1; s.StatementCursor <= last; ++s.StatementCursor) {
    if (BeginsWithBracket(PatternLine(s, s.StatementCursor))) s.StatementCursor = s.PatternCount;
    if (BeginsWithEof(PatternLine(s, s.StatementCursor))) s.StatementCursor = s.PatternCount;
    if (s.StatementCursor != s.PatternCount) {
      RequireWritableLine(s, s.StatementCursor);
      AppendLine(s, PatternLine(s, s.StatementCursor));
    }
  }
  AppendLine(s, kSeparatorLine);
  // The sentinel follows, in slot IniCount, which is not raised for it.
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
}

}  // namespace

void RunAddSection(RunState& s) {
  FindSection(s);
  // A directive on the last pattern line has no section to add.
  if (s.PatternCursor >= s.PatternCount) return;
  if (s.SectionIndex != 0) {
    RunDeleteSection(s, DeleteSectionCaller::kAddSection);
    s.SectionReplaced = 1;
  } else if (s.DeletedHeaders.contains(PatternLine(s, s.PatternCursor))) {
    // [DeleteSection] then [AddSection] of one section is a replacement as
    // much as an [AddSection] alone: were the new section to get a leading
    // separator line, each run would add one more (the last run's, read
    // back as empty, stays in front of the section deleted).
    s.SectionReplaced = 1;
  }
  AppendSection(s);
}

}  // namespace zoruzi
