// Loading the INI file and the pattern file into the line tables.
#ifndef ZORUZI_FILES_LOADER_H_
#define ZORUZI_FILES_LOADER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"
#include "host/files.h"
#include "state/run_state.h"

namespace zoruzi {

// A file with more lines than its limit; the driver prints the limit report.
// LimitError in the state says which file it was.
struct LimitExceeded {
  int Lines = 0;        // the lines counted
  bool Counted = true;  // false: counting stopped early; the file has more
};

// The most lines a file read by LF may have unless an option says otherwise,
// INI file or pattern (and any file a key-level verb reads): the DOS limits
// of 1200 and 100 lines hold for a file read by the DOS rules only, as a
// stock Linux file (php.ini, 2,000 lines) is far longer. Memory grows with
// the file only.
inline constexpr int kLfFileLineLimit = 10'000'000;

// The pattern file's name that stands for the standard input.
inline constexpr std::string_view kStandardInputName = "-";

// Fills `buffer` with up to `capacity` bytes of a file; returns 0 at its end.
using ChunkReader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Chooses the line ends of the text `read` gives (see LineEndScan), decoded
// as loading decodes it, reading no further than the first lone carriage
// return (which settles the DOS rules) or else to the end.
LineEnds ScanLineEnds(const ChunkReader& read);

// Loads the INI text into IniLines (slots 1 to RecordsRead, each line without
// its leading and trailing spaces) and puts the sentinel after it; sets
// IniCount and RecordsRead, and IniEncoding to the encoding the file's mark
// tells (the lines of a UTF-16 file are stored as UTF-8; a mark is no part of
// line 1). The lines are cut by s.IniLineEnds; each entry keeps the bytes
// its line was read as (see IniLineEntry). For a file read by LF it counts
// the lines ending in CR LF and in LF (IniCrLfLines, IniLfLines) and sets
// WriteKeptBytes: such a file's lines are written back as they were read.
// The data is read once; past
// the limit its lines are only counted, up to 64 MiB read in all. Throws
// LimitExceeded (with LimitError 1) for more than IniLimit lines, whatever
// else is wrong with the file; otherwise the first failure in line order:
// RunTimeError 14 for a line longer than kMaxTextLength, 5 for a file that
// is not valid UTF-16 behind its mark (with its line number). Memory stays
// bounded: no line past the limit is stored, and a UTF-16 file is decoded
// chunk by chunk.
void LoadIniText(RunState& s, const ChunkReader& read);

// Loads the INI text as LoadIniText does, from `bytes` that stay put and
// unchanged for the run (the mapped INI file): the lines are kept as views
// into them, not copied, except those put together from pieces and those of
// a UTF-16 file, which are decoded. The lines are cut by s.IniLineEnds.
void LoadIniBytes(RunState& s, std::string_view bytes);

// Copies the environment strings into EnvSnapshot, from slot 1; when there
// are fewer than kEnvSnapshotStrings, the slots up to it hold the empty text.
void TakeEnvSnapshot(RunState& s, const std::vector<std::string>& environment);

// Loads the pattern text into PatternLines as LoadIniText does, expanding the
// first environment reference of each line before it is trimmed; sets
// PatternCount. Its line ends are chosen from the text itself, read ahead
// (and kept) up to its first lone carriage return, at most 4 MiB: a text
// whose first 4 MiB hold a line feed alone and no carriage return but
// before a line feed is cut at line feeds.
// Throws LimitExceeded (LimitError 2) for more than PatternLimit lines;
// otherwise the first failure in line order: RunTimeError 5 for a line with
// a lone "%" or a flaw of the UTF-16, 14 for a line too long as read or once
// expanded. The pattern file may have a mark and be UTF-16 as the INI file
// may, whatever encoding the INI file has.
void LoadPatternText(RunState& s, const ChunkReader& read);

// Opens the INI file, chooses its line ends (into s.IniLineEnds) and loads
// it, as LoadFiles does; returns it open and locked. Throws as LoadFiles.
//
// For a key-level verb (s.KeyVerb) the file is read so that every byte a
// verb does not edit stays: a file holding a NUL (a unit U+0000 in UTF-16)
// is refused with RunTimeError 5 giving its offset; a line may be of any
// length; and the bytes from the Ctrl-Z that ends a DOS file on, or from a
// Ctrl-Z that begins the last line of a file read by LF, are kept in
// s.IniTail instead of being read as lines (the writer puts them last).
host::InputFile LoadIniFile(RunState& s);

// Loads an INI file that does not exist as LoadIniFile loads an empty one,
// opening nothing: a dry run on a file that its real run would make.
void LoadMissingIniFile(RunState& s);

// Loads the INI fragment of --merge, the file at `path` or the standard
// input for "-", into the tables of `s` as the INI file is loaded (its own
// line ends, marks and limits), reading it whole into `bytes`, which the
// lines view and which must outlast them. Throws what LoadIniBytes throws,
// RunTimeError 14 for a fragment over 48 MiB (held whole, as one text), and the failures of opening
// and reading it, each naming it.
void LoadFragment(RunState& s, const std::string& path, std::string& bytes);

// Runs the loading phase: takes the environment snapshot, opens and loads the
// pattern file (the standard input when it is named "-"), then opens the INI
// file, chooses its line ends (into s.IniLineEnds) and loads it. The pattern
// is read whole before the INI file is opened, so that however slowly it
// comes it holds no lock on the INI file; a failure of the INI file is still
// the one thrown when both fail. A failure names the file it concerns.
// Returns the INI file, still open and locked: the caller may read it again
// (the check for an unchanged file, the diff), then calls FinishReading and
// keeps it until the write-back is done. Throws what opening, reading and
// the two loaders above throw.
host::InputFile LoadFiles(RunState& s, const std::vector<std::string>& environment);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_LOADER_H_
