// The command line of a key-level verb: the verb and what follows it.
//
//   --set FILE SECTION [KEY VALUE]
//   --del FILE SECTION [KEY]
//   --get FILE [SECTION [KEY]]
//   --merge FILE [FRAGMENT|-]
//
// Reading it takes no decision about the file: it only checks that the
// names can be written as the lines they name.
#ifndef ZORUZI_KEYS_VERB_LINE_H_
#define ZORUZI_KEYS_VERB_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/run_state.h"

namespace zoruzi {

enum class Verb { kSet, kDelete, kGet, kMerge };

struct VerbRequest {
  Verb Asked = Verb::kGet;
  std::optional<std::string> Section;  // trimmed of spaces and tabs
  std::optional<std::string> Key;      // trimmed of spaces and tabs
  std::string Value;                   // as typed
  std::string FragmentPath = "-";      // --merge: the fragment, "-" the standard input
};

// True when `arg` names a verb.
bool IsVerb(std::string_view arg);

// Reads `args`, the verb and its arguments, into `request`, and the file's
// name into s.IniFilePath (and s.IniFileName, raised to capitals, as the
// reports name it). Returns the problem in plain words when the arguments
// do not fit the verb, a KEY is empty, holds "=" or begins with ";", "#" or
// "[" (its line would be a comment or a header), or a SECTION
// holds "]" (the run then ends with the usage status); else an empty text.
std::string ReadVerb(RunState& s, const std::vector<std::string>& args, VerbRequest& request);

// Throws RunTimeError 5 (naming the INI file) when a name or the value holds
// a carriage return, a line feed or a Ctrl-Z: written, it would split its
// line or end the file.
void CheckVerbTexts(const RunState& s, const VerbRequest& request);

// Makes the SECTION and KEY typed (UTF-8) the bytes the loaded INI file
// holds them in, to be compared with its lines and written in them: for a
// file with no mark, the host's code page for such files (host/code_page.h:
// on Windows the ANSI code page, so that "[R\xe9seau]" is the section
// "Réseau"), unless the file already holds text beyond ASCII and all of it
// is UTF-8, as an editor that writes UTF-8 without a mark leaves it; for a
// file with a mark, UTF-8 as typed. Throws RunTimeError 5 (naming the INI
// file) when the code page has no character for one of a name's, and
// nothing is written.
void TypedNamesInFileEncoding(RunState& s, VerbRequest& request);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_VERB_LINE_H_
