// The command line of a key-level verb: the verb and what follows it.
//
//   --set FILE SECTION [KEY VALUE|KEY --no-value] [--all]
//   --add FILE SECTION KEY VALUE|KEY --no-value
//   --del FILE SECTION [KEY [VALUE]|KEY --no-value]
//   --get FILE [SECTION [KEY [--first|--last|--all]]]
//   --merge FILE [FRAGMENT|-]
//
// and, among the verb's arguments or before the verb, the options of the
// verbs: --reading=profile|linux, --no-uncomment, --existing,
// --no-extra-spaces, --section-has=KEY=VALUE (as often as needed). An argument
// "--" ends them: what follows is taken as it is (a VALUE "--all").
//
// Reading it takes no decision about the file: it only checks that the
// names can be written as the lines they name.
#ifndef ZORUZI_KEYS_VERB_LINE_H_
#define ZORUZI_KEYS_VERB_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_rules.h"
#include "keys/keys.h"
#include "state/run_state.h"

namespace zoruzi {

enum class Verb { kSet, kDelete, kGet, kMerge, kAdd };

struct VerbRequest {
  Verb Asked = Verb::kGet;
  std::optional<std::string> Section;  // trimmed of spaces and tabs
  std::optional<std::string> Key;      // trimmed of spaces and tabs
  std::string Value;                   // as typed
  bool ValueGiven = false;             // a VALUE was typed (--del matches it)
  bool NoValue = false;                // --no-value: the bare key, in place of VALUE
  std::string FragmentPath = "-";      // --merge: the fragment, "-" the standard input
  CopyChoice Copies = CopyChoice::kTaken;  // --first, --last, --all
  std::optional<Reading> ReadingAsked;     // --reading; none: the file chooses
  bool Uncomment = true;                   // --no-uncomment: false
  bool NoExtraSpaces = false;              // --no-extra-spaces
  // --section-has=KEY=VALUE, in the order given: KEY trimmed, VALUE as
  // typed (none for --section-has=KEY, the bare key).
  std::vector<HeldKey> SectionHas;
  bool Existing = false;                   // --existing: a missing FILE is not created
  // The value the verb writes or looks for: VALUE, or none for --no-value.
  KeyValue Wanted() const { return NoValue ? KeyValue() : KeyValue(Value); }
};

// True when `arg` names a verb.
bool IsVerb(std::string_view arg);

// True when `arg` is an option of the verbs (--first, --reading=linux, ...);
// `takes_next` is set when its value is the argument after it.
bool IsVerbOption(std::string_view arg, bool& takes_next);

// Reads `args`, the verb and its arguments (its options among them), into
// `request`, and the file's name into s.IniFilePath (and s.IniFileName,
// raised to capitals, as the reports name it). Returns the problem in plain
// words when the arguments do not fit the verb, an option does not fit it,
// or a KEY is empty, holds "=" or begins with ";", "#" or "[" (its line
// would be a comment or a header), the run then ending with the usage
// status; else an empty text.
std::string ReadVerb(RunState& s, const std::vector<std::string>& args, VerbRequest& request);

// Throws RunTimeError 5 (naming the INI file) when a name or the value holds
// a carriage return, a line feed or a Ctrl-Z: written, it would split its
// line or end the file.
void CheckVerbTexts(const RunState& s, const VerbRequest& request);

// Makes the SECTION and KEY typed (UTF-8), and the keys --section-has
// names, the bytes the loaded INI file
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
