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
// routine of every line that begins with a directive text.
void ApplyDirectives(RunState& s);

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
// at the end. Leaves PatternCursor on the section line.
void RunAddSection(RunState& s);

// [DeleteLine]: deletes, for each statement, the first line of the section
// equal to it without regard to case. Leaves PatternCursor on the directive.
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
// up to the next line beginning with "[" or "EOF". On entry PatternCursor
// stands on the directive line (kDirective) or on the section line
// (kAddSection); it is restored on return.
void RunDeleteSection(RunState& s, DeleteSectionCaller caller = DeleteSectionCaller::kDirective);

}  // namespace zoruzi

#endif  // ZORUZI_DIRECTIVES_DIRECTIVES_H_
