// The engine's lookup of INI lines by their text, and the edits of IniLines
// that keep it right. The section searches of FindSection and
// RunDeleteSection ask it first: it answers what their slot-by-slot loops
// would find, in time that does not grow with the table.
#ifndef ZORUZI_DIRECTIVES_LINE_INDEX_H_
#define ZORUZI_DIRECTIVES_LINE_INDEX_H_

#include <string_view>

#include "state/run_state.h"

namespace zoruzi {

// Collects the texts a search may look for (the line after each directive
// line, and the lines of each [DeleteSection] block) and files every INI line
// equal to one of them under its key. Run once, after loading and before the
// first directive; does nothing when s.IniIndex.Enabled is false.
void IndexIniLines(RunState& s);

// The first slot from 1 to IniCount - 1 whose INI line equals `text` byte for
// byte, 0 for none; or -1 when the index does not hold `text`, and the caller
// must search slot by slot.
int FirstEqualLine(RunState& s, std::string_view text);

// Stores `text` (which must stay put for the run) in slot `slot` of IniLines,
// filed under its key.
void PutIniLine(RunState& s, int slot, std::string_view text);

// Puts `text` (which must stay put for the run) into IniLines at `slot`; the
// entries from `slot` on, the sentinel with them, move one slot on. IniCount
// is raised by one.
void InsertIniLine(RunState& s, int slot, std::string_view text);

}  // namespace zoruzi

#endif  // ZORUZI_DIRECTIVES_LINE_INDEX_H_
