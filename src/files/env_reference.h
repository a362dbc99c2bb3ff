// Environment references (%NAME%) in pattern lines.
#ifndef ZORUZI_FILES_ENV_REFERENCE_H_
#define ZORUZI_FILES_ENV_REFERENCE_H_

#include "host/errors.h"
#include "state/run_state.h"

namespace zoruzi {

// Replaces the first %NAME% reference in s.CurrentLine (called only when it
// holds a "%") by the value of the first EnvSnapshot string that begins with
// NAME, letters a to z compared without case. The value is the whole text
// after that string's first "=" (the whole string when it holds none). An
// unknown name leaves the line as it is. Sets s.EnvSlot to the slot that
// matched, 0 for none. Returns 0, or 5 (kIllegalFunctionCall, the line then
// unchanged) when the line holds one "%" only, and when the value holds a
// carriage return or a Ctrl-Z (or, when s.IniLineEnds is kLineFeed, a line
// feed), which would not read back as part of the line.
// The error is returned, not thrown: the loader raises it only once it knows
// that the file is within its limit, as the limit report wins.
int ExpandEnvReference(RunState& s);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_ENV_REFERENCE_H_
