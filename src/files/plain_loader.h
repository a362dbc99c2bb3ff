// Loading in one pass, for the common INI file or pattern held whole.
#ifndef ZORUZI_FILES_PLAIN_LOADER_H_
#define ZORUZI_FILES_PLAIN_LOADER_H_

#include <string>
#include <string_view>
#include <vector>

#include "state/run_state.h"

namespace zoruzi {

// Cuts the text of a whole file held at once, and stores its lines, as
// LoadIniBytes's general way does, in one pass with no call per line: the
// common file (no mark but a UTF-8 one, no NUL, no Ctrl-Z, no line too long,
// within its limit) loads several times faster than through the cutter.
// Reads s.IniLineEnds and s.IniLimit, and sets what loading sets. Returns
// false, with nothing stored, for any other file, which then takes the
// general way; the tests and the fuzz target compare the two.
bool LoadPlainIniBytes(RunState& s, std::string_view bytes);

// The same for the pattern file read whole, in `chunks`, read by `ends` (its
// limit already raised for them): a plain or UTF-8 pattern with no NUL, no
// Ctrl-Z, no % (no line whose value could fail it), no line too long and
// within its limit fills PatternLines and PatternCount as loading it
// through the cutter does. Returns false, with nothing stored, for any other.
// Either way `chunks` is left as one chunk holding them all in order (none
// if there were none).
bool LoadPlainPattern(RunState& s, std::vector<std::string>& chunks, LineEnds ends);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_PLAIN_LOADER_H_
