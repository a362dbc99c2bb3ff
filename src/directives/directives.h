// The directive engine: one pass over the pattern lines, editing IniLines.
//
// Every routine works on the shared indexes of the state. Loops fix their
// bounds when they start and grow their index by one after each pass; a loop
// is ended early by setting its index to the count of its table, and a
// routine ends or moves its caller's loop the same way.
#ifndef ZORUZI_DIRECTIVES_DIRECTIVES_H_
#define ZORUZI_DIRECTIVES_DIRECTIVES_H_

#include <string_view>

#include "state/run_state.h"

namespace zoruzi {

inline constexpr std::string_view kAddLine = "[AddLine]";
inline constexpr std::string_view kAddSection = "[AddSection]";
inline constexpr std::string_view kDeleteLine = "[DeleteLine]";
inline constexpr std::string_view kDeleteSection = "[DeleteSection]";

// The tests by which the engine's scans end.
inline bool BeginsWithBracket(std::string_view text) { return text.starts_with('['); }
inline bool BeginsWithEof(std::string_view text) { return text.starts_with(kEofSentinel); }

// True when `line` begins with one of the four directive texts, exactly.
bool IsDirectiveLine(std::string_view line);

// Walks PatternLines once, from the first line to the sentinel, and runs the
// routine of every line that begins with a directive text, recording in
// s.Steps, one StepOutcome per directive run, what it found and did.
// Under s.Strict, first checks the pattern (RequireWellFormedPattern), and
// throws UnmetRequirement (its FileName empty: the pattern file) for a
// directive on the last line, which has no section line, and for an
// [AddLine] or [DeleteLine] whose section line is no INI line; a
// [DeleteSection] then tries its section line only (see RunDeleteSection).
void ApplyDirectives(RunState& s);

// The directive text that `line` would begin with but for its letter case or
// the spaces and tabs inside its brackets ("[addline]", "[ AddLine]",
// "[Add Line] remark"); empty when it begins with a directive text exactly,
// or looks like none.
std::string_view MisspeltDirective(std::string_view line);

// Throws UnmetRequirement (its FileName empty: the pattern file) for the
// first pattern line, in line order, that is a misspelt directive or holds a
// reference that no environment string answered (s.References).
void RequireWellFormedPattern(const RunState& s);

// Throws RunTimeError 5, naming the pattern file and `pattern_line`, when
// that pattern line, about to be put into the INI file, holds a byte that
// would break the file when it is next read: a carriage return in any file;
// a NUL or a Ctrl-Z in a DOS file (one read by the DOS rules, s.IniLineEnds),
// whose reading drops the one and ends at the other. Nothing is written then.
void RequireWritableLine(const RunState& s, int pattern_line);

// Records that the search of the running directive found SectionIndex,
// named by pattern line `pattern_line` (see RunState::FoundSlot).
void RecordFound(RunState& s, int pattern_line);

// Looks up the section line of the directive at PatternCursor. On return
// SavedCursor holds the directive line, PatternCursor the section line (the
// next line), and SectionIndex the first INI line (the sentinel not included)
// equal to it byte for byte, or 0. A directive on the last pattern line has
// no section line of its own: nothing is found for it.
void FindSection(RunState& s);

// The directive routines below are run by ApplyDirectives with PatternCursor
// on the directive line; each begins with FindSection (or, for
// [DeleteSection], its own search), so no other index need be set on entry.

// [AddLine]: inserts the statements after the section line's INI line.
// Leaves PatternCursor on the directive line.
void RunAddLine(RunState& s);

// [AddSection]: deletes a section of the same name, then appends the section
// at the end; that is a replacement (no leading separator line, now and for
// the rest of the run, see SectionReplaced) also when a [DeleteSection] of
// the run deleted that header (s.DeletedHeaders). Leaves PatternCursor on
// the section line.
void RunAddSection(RunState& s);

// [DeleteLine]: deletes, for each statement, the first line of the section
// equal to it without regard to case. The section ends at a line beginning
// with "[" or "EOF", and in a DOS file (s.IniLineEnds) at an empty line; an
// empty statement deletes nothing. Leaves PatternCursor on the directive.
void RunDeleteLine(RunState& s);

// Who runs RunDeleteSection, which sets the pattern lines it tries.
enum class DeleteSectionCaller {
  // The dispatcher, on a [DeleteSection] line: the lines of its own block.
  kDirective,
  // RunAddSection, on its section line: that line only.
  kAddSection,
};

// [DeleteSection]: deletes the first section named by a candidate pattern
// line that equals a non-empty INI line: its header and the lines after it
// up to the next line beginning with "[" or "EOF". Under s.Strict the
// directive's only candidate is its section line, the first non-empty line
// of its block. On entry PatternCursor stands on the directive line
// (kDirective) or on the section line (kAddSection); it is restored on
// return.
void RunDeleteSection(RunState& s, DeleteSectionCaller caller = DeleteSectionCaller::kDirective);

}  // namespace zoruzi

#endif  // ZORUZI_DIRECTIVES_DIRECTIVES_H_
