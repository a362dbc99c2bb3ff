// What a section and a key are to the key-level verbs (--set, --del, --get,
// --merge), read from the lines of an INI file as they are, and the lines the
// verbs edit.
//
// The reading is the one users know from the Windows profile functions:
//   - a header is a line whose text, trimmed of spaces and tabs, begins with
//     "[" and holds a "]"; its name is the text between the "[" and the first
//     "]", trimmed of spaces and tabs;
//   - a comment is a line whose first character that is not a space or a tab
//     is ";" or "#";
//   - a key line is a line that is neither, holding "="; its key is the text
//     before the first "=", trimmed of spaces and tabs;
//   - a continuation line belongs to the key line above it: it is indented
//     deeper than that key line (more leading spaces and tabs) and follows it
//     or one of its continuation lines, blank lines between them included
//     (as Python's configparser reads a value over several lines);
//   - the lines before the first header form the unnamed section, named "".
// Names and keys are compared without regard to case for the letters a to z
// only: other letters, UTF-8 ones included, must match exactly (a library
// that folds every script would be the program's only dependency).
//
// This header owns the reading only; it takes no decision about what a verb
// changes, and it never looks at a file.
#ifndef ZORUZI_KEYS_KEY_MODEL_H_
#define ZORUZI_KEYS_KEY_MODEL_H_

#include <string_view>
#include <vector>

#include "state/text_store.h"

namespace zoruzi {

// One line of the INI file as the verbs read and edit it.
struct KeyFileLine {
  std::string_view Text;  // the line without its line end
  // The bytes the line was read as, its own line end included (none for a
  // last line that the end of the file ended); empty for a line a verb made
  // or changed, which is written as Text and the line end of added lines.
  std::string_view Bytes;
};

// The lines of one INI file, and the store that keeps the texts the verbs
// make for as long as the lines are used.
struct KeyFile {
  std::vector<KeyFileLine> Lines;
  TextStore* Texts = nullptr;
};

// Removes the leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

// The parts of a key line's text: Indent + Key + BeforeEquals + "=" +
// AfterEquals + Value + Trailing gives the text back.
struct KeyLineParts {
  std::string_view Indent;        // leading spaces and tabs
  std::string_view Key;           // trimmed
  std::string_view BeforeEquals;  // spaces and tabs between the key and "="
  std::string_view AfterEquals;   // spaces and tabs between "=" and the value
  std::string_view Value;         // trimmed; empty for "key =" (AfterEquals is then all)
  std::string_view Trailing;      // spaces and tabs after the value
};

// True when `text` is a header; sets `name` to its name.
bool ReadHeader(std::string_view text, std::string_view& name);

// True when `text` is a comment.
bool IsComment(std::string_view text);

// True when `text`, not being a header, is a key line; sets `parts`.
// (Whether it is a continuation instead depends on the lines above it.)
bool ReadKeyLine(std::string_view text, KeyLineParts& parts);

// Equal without regard to the case of a to z.
bool SameName(std::string_view a, std::string_view b);

// A key line of a section and its continuation lines.
struct KeyEntry {
  std::string_view Key;  // as written, trimmed
  int Line = 0;          // the key line's index in the lines
  int End = 0;           // one past its last continuation line
};

// A section: its header (none for the unnamed section) and the lines up to
// the next header.
struct SectionEntry {
  std::string_view Name;  // as written, trimmed; "" for the unnamed section
  int Header = -1;        // the header's index in the lines; -1: the unnamed section
  int End = 0;            // one past its last line: the next header, or the line count
  // One past the section's last line that is neither blank nor a comment:
  // a key line's last continuation line, another line, or else the header
  // (0 for an unnamed section with no such line). Lines a verb adds go here,
  // before the blank lines and comments that end the section (which often
  // speak of the next one).
  int ContentEnd = 0;
  std::vector<KeyEntry> Keys;  // in the order of the lines
};

// The sections of `lines`, in the order of the lines; the first is always the
// unnamed one (from line 0 to the first header, maybe holding no line).
std::vector<SectionEntry> ReadSections(const std::vector<KeyFileLine>& lines);

// The first section named `name`, or nullptr.
const SectionEntry* FirstSection(const std::vector<SectionEntry>& sections,
                                 std::string_view name);

// The first key of `section` named `key`, or nullptr.
const KeyEntry* FirstKey(const SectionEntry& section, std::string_view key);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEY_MODEL_H_
