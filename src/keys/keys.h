// The key-level verbs, each an edit of (or a look at) the lines of one INI
// file as key_model.h reads them by the file's rules (file.Rules): --set,
// --add, --del, --get and --merge. They work on lines in memory only;
// reading, locking, writing and reporting are the driver's, as for a
// pattern run.
//
// A key's copies are its key lines in the sections the reading makes of the
// section's name (SectionsNamed), in file order; the copy in force is the one
// the reading takes (TakenCopy). A value is a text, or none for a bare key.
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

// A value to write or look for: a text, or none (the bare key "KEY").
using KeyValue = std::optional<std::string_view>;

// Which copies --get prints.
enum class CopyChoice { kTaken, kFirst, kLast, kAll };

// --set: makes sure `section` holds `key` with `value`.
//   - no copy: one is added, in the place of the first commented line of the
//     key in the section (";KEY = ..." keeps its indentation and spacing)
//     when the rules uncomment, else as a line of its own at the ContentEnd
//     of the section's last part, spaced around "=" as most key lines of the
//     section are and indented as its last one (both as most key lines of
//     the file are, for a section without one);
//   - one copy: it gets the value wherever it stands (its key, indent,
//     spacing and inline comment kept; its continuation lines go);
//   - several copies: nothing when they all hold `value`; with `all`, the
//     copy readers take gets it and the others go; else UnmetRequirement
//     (exit status 4, naming `file_name` and the copies' lines), nothing
//     changed.
// A missing section is added at the end of the file after one blank line,
// with the key line when `key` is given. A copy holds `value` when its value
// as readers read it equals `value` trimmed (and both are bare, or neither).
// The texts made are kept in file.Texts. Throws RunTimeError 14 for a line
// longer than a line may be.
void SetKey(KeyFile& file, const std::string& file_name, std::string_view section,
            std::optional<std::string_view> key, KeyValue value, bool all = false);

// --add: one more copy of `key` holding `value`, after its last copy (where
// --set would add it when there is none); nothing when a copy holds `value`
// already. Throws as SetKey.
void AddKey(KeyFile& file, const std::string& file_name, std::string_view section,
            std::string_view key, KeyValue value);

// --del: removes every copy of `key` (with its continuation lines) from every
// section named `section` (the copies holding `value`, when it is given);
// without `key`, every such section: its header and its lines up to the
// comments after its last line that is no comment or blank, which introduce
// what follows and stay. Returns false when there was nothing to remove (the
// lines are then as they were).
bool DeleteKeys(KeyFile& file, const std::string& file_name, std::string_view section,
                std::optional<std::string_view> key, std::optional<KeyValue> value = std::nullopt);

// Every edit above ends by reading the lines again: where the reading
// continues values, removing or adding a line may let an indented line
// join the value of a key above it, or leave one apart that was in it. That
// edit is refused: RequireKeyCount throws UnmetRequirement (exit status 4,
// naming `file_name`) when `file` holds other than `expected` key lines.
// The lines are then left as far as the edit went: the run writes nothing.
// A reading that continues no value cannot join lines, and is not re-read.
void RequireKeyCount(const KeyFile& file, const std::string& file_name, std::size_t expected);

// What --get prints, and a note for standard error (empty for none).
struct GetAnswer {
  std::string Printed;
  std::string Note;
};

// --get: what the verb prints, in `format`: the value of the copy of `key`
// that `choice` takes in `section` (its continuation lines joined as
// configparser joins them; a bare key's as an empty line), or every copy's
// value a line each for kAll, with a note when the copies differ and not
// all are printed; or the keys of that section, each once, as first
// written, with the value of the copy in force; or, without `section`, the
// names of the sections, each once. Every line printed ends in LF. In
// --format=sh a key's variable is `shell_prefix` followed by the key. Throws
// UnmetRequirement (exit status 4, naming `file_name`) for a missing section
// or key, and RunTimeError 5 when --format=sh is asked for a key whose
// variable is no shell variable name, or one that the shell, the C library
// or the loader acts on (PATH, IFS, LD_PRELOAD...: the list is get_key.cc's).
GetAnswer GetKeys(const KeyFile& file, const std::string& file_name,
                  std::optional<std::string_view> section, std::optional<std::string_view> key,
                  GetFormat format, CopyChoice choice = CopyChoice::kTaken,
                  std::string_view shell_prefix = {});

// --merge: every key line of `fragment` is set (SetKey) in the section it
// stands in, in the fragment's order, and every section of the fragment is
// made sure to exist; the same bytes as one --set per key, run one after the
// other. Throws RunTimeError 5 naming `fragment_name` and the line for a
// fragment line that continues a value over several lines, and what SetKey
// throws.
void MergeFragment(KeyFile& file, const std::string& file_name, const KeyFile& fragment,
                   const std::string& fragment_name);

// Whether `name` is a shell variable name: letters, digits and _, not a
// digit first.
bool IsShellName(std::string_view name);

// The value of `entry`'s key as readers read it by file.Rules: the key
// line's value (its inline comment and one pair of quotes left out where the
// rules say so) and the continuation lines' texts, trimmed and without their
// inline comments, joined by LF (a
// blank line giving an empty one, comments left out), trailing blanks and
// LFs dropped; empty for a bare key.
std::string ValueText(const KeyFile& file, const KeyEntry& entry);

// Whether `entry` holds `value`: both bare, or neither and its value equals
// `value` as readers would read it once written (ValueAsRead).
bool HoldsValue(const KeyFile& file, const KeyEntry& entry, KeyValue value);

// The first of `sections` named `name` that holds every key of
// file.Rules.SectionHas with its value; null for none.
const SectionEntry* SectionHolding(const KeyFile& file, const std::vector<SectionEntry>& sections,
                                   std::string_view name);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEYS_H_
