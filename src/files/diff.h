// The change a run makes to the INI file, as a unified diff.
#ifndef ZORUZI_FILES_DIFF_H_
#define ZORUZI_FILES_DIFF_H_

#include <string>
#include <string_view>

namespace zoruzi {

// Returns a unified diff of `former` against `next` (both any bytes): the
// lines "--- LABEL" and "+++ LABEL", then "@@ -l,s +l,s @@" hunks with three
// lines of context. Lines are cut after each line feed, as patch reads them,
// so a carriage return stays part of its line and patch, given the diff,
// turns `former` into `next` byte for byte; a last line without a line feed
// is followed by "\ No newline at end of file". Empty when the two are
// equal. The headers end in LF only, so that patch takes no carriage return
// of the lines for a line end of the diff.
std::string UnifiedDiff(std::string_view former, std::string_view next, std::string_view label);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_DIFF_H_
