// Environment references (%NAME%) in pattern lines.
#ifndef ZORUZI_FILES_ENV_REFERENCE_H_
#define ZORUZI_FILES_ENV_REFERENCE_H_

#include <cstddef>
#include <string_view>

#include "host/errors.h"
#include "state/run_state.h"

namespace zoruzi {

// Where the reference of `line` begins: reading from the left, "%%" is a
// literal "%" and begins none; the first "%" that does not begin a "%%" does.
// Returns std::string_view::npos when every "%" of the line is in a "%%".
std::size_t ReferenceStart(std::string_view line);

// Replaces the first %NAME% reference in s.CurrentLine (called only when it
// holds a "%"), the one that begins at ReferenceStart and ends at the next
// "%", and turns every "%%" of the line outside it into "%".
//
// NAME is answered by the environment string whose name (the text before
// its first "=", the whole string when it holds none) equals NAME, letters a
// to z compared without case, searched over the whole of EnvSnapshot in its
// order; only when no string has that name, by the first of the first
// 100 (kEnvSnapshotStrings) that begins with NAME. The value is the whole text
// after that string's first "=" (the whole string when it holds none). A
// reference nothing answers stays as written. Sets s.EnvSlot to the slot
// that answered, 0 for none, and records the answer in s.References, as
// found on pattern line `line` (0 when not known).
//
// Returns 0, or 5 (kIllegalFunctionCall, the line then unchanged) when no
// second "%" closes the name, and when the value holds a carriage return or
// a Ctrl-Z (or, when s.IniLineEnds is kLineFeed, a line feed), which would
// not read back as part of the line. The error is returned, not thrown: the
// loader raises it only once it knows that the file is within its limit, as
// the limit report wins.
int ExpandEnvReference(RunState& s, int line = 0);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_ENV_REFERENCE_H_
