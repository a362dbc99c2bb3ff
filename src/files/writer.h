// Writing the INI lines back.
#ifndef ZORUZI_FILES_WRITER_H_
#define ZORUZI_FILES_WRITER_H_

#include "host/files.h"
#include "state/run_state.h"

namespace zoruzi {

// Hands the new INI text to `sink`: every entry of IniLines from slot 1 to
// IniCount - 1 that a directive did not delete, as held, each followed by a
// carriage return and a line feed. The sentinel is never written.
void WriteIniLines(const RunState& s, const host::ByteSink& sink);

// Replaces the INI file's contents with that text, crash-safe (see
// host::ReplaceFileContents). `source` is the INI file as loaded, whose
// mapped bytes the text may be made of; when another program has cut it
// short or written it meanwhile, the run fails (75) rather than write a text
// made of bytes that are gone. Throws RunTimeError; the file then keeps the
// bytes it holds.
void WriteIniFile(const RunState& s, const host::InputFile& source);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_WRITER_H_
