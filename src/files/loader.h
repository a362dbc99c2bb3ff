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
struct LimitExceeded {};

// Fills `buffer` with up to `capacity` bytes of a file; returns 0 at its end.
using ChunkReader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Loads the INI text into IniLines (slots 1 to RecordsRead, each line without
// its leading and trailing spaces) and puts the sentinel after it; sets
// IniCount and RecordsRead. The data is read once, up to the first line over
// the limit. Throws LimitExceeded (with LimitError 1) for more than IniLimit
// lines, whatever else is wrong with the file; otherwise RunTimeError 14 for
// a line longer than kMaxTextLength. Memory stays bounded: no line past the
// limit is stored.
void LoadIniText(RunState& s, const ChunkReader& read);

// Loads the INI text as LoadIniText does, from `bytes` that stay put and
// unchanged for the run (the mapped INI file): the lines are kept as views
// into them, not copied, except those put together from pieces.
void LoadIniBytes(RunState& s, std::string_view bytes);

// Copies the first PatternLimit environment strings into EnvSnapshot; the
// slots past the last string hold the empty text.
void TakeEnvSnapshot(RunState& s, const std::vector<std::string>& environment);

// Loads the pattern text into PatternLines as LoadIniText does, expanding the
// first environment reference of each line before it is trimmed; sets
// PatternCount. Throws LimitExceeded (LimitError 2) for more than PatternLimit
// lines; otherwise the first failure in line order: RunTimeError 5 for a
// line with a lone "%", 14 for a line too long as read or once expanded.
void LoadPatternText(RunState& s, const ChunkReader& read);

// Runs the loading phase: opens and loads the INI file, takes the environment
// snapshot, opens and loads the pattern file. Returns the INI file, finished
// with (FinishReading) but still locked; the caller keeps it until the
// write-back is done. Throws what opening, reading and the two loaders above
// throw.
host::InputFile LoadFiles(RunState& s, const std::vector<std::string>& environment);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_LOADER_H_
