// The key-level verbs, each an edit of (or a look at) the lines of one INI
// file as key_model.h reads them: --set, --del, --get and --merge. They work
// on lines in memory only; reading, locking, writing and reporting are the
// driver's, as for a pattern run.
#ifndef ZORUZI_KEYS_KEYS_H_
#define ZORUZI_KEYS_KEYS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_model.h"
#include "state/outcomes.h"
#include "state/run_state.h"

namespace zoruzi {

// --set: makes sure `section` holds `key` with `value`. The first key line of
// the key in the first section of that name gets the value (its key, indent
// and spacing around "=" kept; its continuation lines go); a missing key is
// added as a line of its own at the section's ContentEnd, spaced around "="
// as most key lines of the section are and indented as its last one (both as
// most key lines of the file are, for a section without one); a missing
// section is added at the end of the file after one blank line, with the key
// line when `key` is given. A line whose value already is `value`, both
// trimmed as every reader trims them, is left as it is. The texts made are
// kept in file.Texts. Throws RunTimeError 14 for a line longer than a line
// may be.
void SetKey(KeyFile& file, std::string_view section, std::optional<std::string_view> key,
            std::string_view value);

// --del: removes every key line of `key` (with its continuation lines) from
// every section named `section`; without `key`, every such section, header
// and lines up to the next header. Returns false when there was nothing to
// remove (the lines are then as they were).
bool DeleteKeys(KeyFile& file, std::string_view section, std::optional<std::string_view> key);

// --get: what the verb prints, in `format`: the value of the first key line
// of `key` in the first section named `section`, its continuation lines
// joined as configparser joins them; or the keys of that section, each once,
// as first written; or, without `section`, the names of the sections, each
// once. Every line printed ends in LF. In --format=sh a key's variable is
// `shell_prefix` followed by the key. Throws UnmetRequirement (exit status
// 4, naming `file_name`) for a missing section or key, and RunTimeError 5
// when --format=sh is asked for a key whose variable is no shell variable
// name, or one that the shell, the C library or the loader acts on (PATH,
// IFS, LD_PRELOAD...: the list is get_key.cc's).
std::string GetKeys(const KeyFile& file, const std::string& file_name,
                    std::optional<std::string_view> section, std::optional<std::string_view> key,
                    GetFormat format, std::string_view shell_prefix = {});

// --merge: every key line of `fragment` is set (SetKey) in the section it
// stands in, in the fragment's order, and every section of the fragment is
// made sure to exist; the same bytes as one --set per key, run one after the
// other. Throws RunTimeError 5 naming `fragment_name` and the line for a
// fragment line that continues a value over several lines, and what SetKey
// throws.
void MergeFragment(KeyFile& file, const KeyFile& fragment, const std::string& fragment_name);

// Whether `name` is a shell variable name: letters, digits and _, not a
// digit first.
bool IsShellName(std::string_view name);

// The value of `entry`'s key, as configparser gives it: the key line's value
// and the continuation lines' texts, trimmed, joined by LF (a blank line
// giving an empty one, comments left out), trailing blanks and LFs dropped.
std::string ValueOf(const KeyFile& file, const KeyEntry& entry);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEYS_H_
