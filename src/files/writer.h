// Writing the INI lines back.
#ifndef ZORUZI_FILES_WRITER_H_
#define ZORUZI_FILES_WRITER_H_

#include "host/files.h"
#include "state/run_state.h"

namespace zoruzi {

// Hands the new INI text to `sink`: every entry of IniLines from slot 1 to
// IniCount - 1 that a directive did not delete. With s.WriteKeptBytes, an
// entry that was read goes as the bytes it was read as, its own line end
// included; every other entry (all of them without it: the DOS rules) goes
// as its text followed by AddedLineEnd(s). A last line read without a line
// end gets one only when a line follows it. The sentinel is never written. The text is in the INI file's
// encoding (IniEncoding), its mark first: a plain or a UTF-8 file's entries
// go as they are, views into the table; a UTF-16 file's are encoded and
// handed over in one piece, valid during the call only. These are the bytes
// the file gets: the write-back, the check for an unchanged file and the
// diff all use them. Throws RunTimeError 5 when an entry for a UTF-16 file
// is not UTF-8.
void WriteIniLines(const RunState& s, const host::ByteSink& sink);

// True when the new text equals the bytes of the INI file `ini` (still open
// and locked) byte for byte. Compares with s.IniMapped, the file's mapped
// bytes, when it was mapped (and its size is still theirs), else reads the
// file again in chunks, so memory stays bounded. The new text is made only
// up to its first byte that differs.
bool SameAsFile(const RunState& s, const host::InputFile& ini);

// Replaces the contents of `source`, the INI file as opened and loaded by
// LoadFiles (still locked), with that text, crash-safe (see
// host::ReplaceFileContents), keeping a backup when s.BackupSuffix is set.
// `source` is also the file whose mapped bytes the text may be
// made of; when another program has cut it short or written it meanwhile,
// the run fails (75) rather than write a text made of bytes that are gone.
// Throws RunTimeError naming the INI file; the file then keeps the bytes it
// holds. An entry that cannot be encoded fails the run before the file is
// touched.
void WriteIniFile(const RunState& s, const host::InputFile& source);

// Asks, changing nothing, whether WriteIniFile could begin (for a dry run).
// Throws RunTimeError naming the INI file as WriteIniFile would (75 for a
// read-only file).
void CheckIniFileWritable(const RunState& s, const host::InputFile& ini);

// For a dry run on an INI file that does not exist: asks, making nothing,
// whether the real run could make the file and write `s`'s new text there
// (its backup too); see host::MissingFileCanBeMade. Throws RunTimeError
// naming the INI file as the real run would fail.
void CheckMissingIniFileWritable(const RunState& s);

// Whether the new text has no byte at all (as a missing file has none).
bool NewTextIsEmpty(const RunState& s);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_WRITER_H_
