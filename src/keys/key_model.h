// What a section and a key are to the key-level verbs (--set, --add, --del,
// --get, --merge), read from the lines of an INI file as they are by the
// rules of one reading (keys/key_rules.h), and the lines the verbs edit.
//
// In either reading:
//   - a header is a line whose text, trimmed of spaces and tabs, begins with
//     "[" and holds a "]"; its name is the text between the "[" and the last
//     "]", trimmed of spaces and tabs (so "[*.[ch]]" is "*.[ch]");
//   - a comment is a line whose first character that is not a space or a tab
//     is one of the reading's comment marks;
//   - a key line is any other line that is not blank: holding "=", its key
//     is the text before the first "=", trimmed of spaces and tabs; without
//     "=", it is a bare key, a key without a value (MariaDB's
//     "skip-name-resolve");
//   - where the reading continues values, a line indented deeper than a key
//     line holding "=" (more leading spaces and tabs), following it or one of
//     its continuation lines with only blank lines and comments between,
//     continues its value (as Python's configparser reads it); a comment
//     among them stays a comment;
//   - the lines before the first header form the unnamed section, named "".
// Names and keys are compared without regard to case for the letters a to z
// only: other letters, UTF-8 ones included, must match exactly (a library
// that folds every script would be the program's only dependency).
//
// This header owns the reading only; it takes no decision about what a verb
// changes, and it never looks at a file.
#ifndef ZORUZI_KEYS_KEY_MODEL_H_
#define ZORUZI_KEYS_KEY_MODEL_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_rules.h"
#include "state/text_store.h"

namespace zoruzi {

// One line of the INI file as the verbs read and edit it.
//
// Text: the line without its line end. Bytes: the bytes the line was read
// as, its own line end included (none for a last line that the end of the
// file ended); empty for a line a verb made or changed, which is written as
// Text and the line end of added lines. The text of a line read begins its
// bytes, so a line takes 16 bytes: a verb on a file of a million lines
// holds 16 MB of them.
class KeyFileLine {
 public:
  KeyFileLine() = default;
  // A line read as `bytes` whose text is `text`, which must begin them
  // (std::logic_error if not); or, with no bytes, a line made of `text`.
  // Throws std::length_error for bytes or a text of 4 GiB or more.
  KeyFileLine(std::string_view text, std::string_view bytes)
      : data_(text.data()), text_size_(Narrow(text.size())), bytes_size_(Narrow(bytes.size())) {
    if (!bytes.empty() && (text.data() != bytes.data() || text.size() > bytes.size())) {
      throw std::logic_error("a line's text must begin its bytes");
    }
  }

  std::string_view Text() const { return {data_, text_size_}; }
  std::string_view Bytes() const {
    return bytes_size_ == 0 ? std::string_view() : std::string_view(data_, bytes_size_);
  }

 private:
  static std::uint32_t Narrow(std::size_t size) {
    if (size > UINT32_MAX) throw std::length_error("line too long");
    return static_cast<std::uint32_t>(size);
  }
  const char* data_ = nullptr;
  std::uint32_t text_size_ = 0;
  std::uint32_t bytes_size_ = 0;
};

// The lines of one INI file, the store that keeps the texts the verbs make
// for as long as the lines are used, and the rules they are read by.
struct KeyFile {
  std::vector<KeyFileLine> Lines;
  TextStore* Texts = nullptr;
  KeyRules Rules;
};

// Removes the leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

// The parts of a key line's text: Indent + Key + BeforeEquals + "=" +
// AfterEquals + Value + Trailing + Comment gives the text back (without the
// "=" for a bare key, whose BeforeEquals and AfterEquals are empty).
struct KeyLineParts {
  std::string_view Indent;        // leading spaces and tabs
  std::string_view Key;           // trimmed
  std::string_view BeforeEquals;  // spaces and tabs between the key and "="
  std::string_view AfterEquals;   // spaces and tabs between "=" and the value
  std::string_view Value;         // trimmed; empty for "key =" (AfterEquals is then all)
  std::string_view Trailing;      // spaces and tabs after the value (or a bare key)
  std::string_view Comment;       // an inline comment, from its mark on; empty for none
  bool Bare = false;              // no "=": a key without a value
};

// True when `text` is a header; sets `name` to its name.
bool ReadHeader(std::string_view text, std::string_view& name);

// True when `text` is a comment by `rules`.
bool IsComment(std::string_view text, const KeyRules& rules);

// True when `text` (a line that is neither blank, a comment nor a header by
// `rules`) is a key line; sets `parts`. (Whether it continues a value
// instead depends on the lines above it.)
bool ReadKeyLine(std::string_view text, const KeyRules& rules, KeyLineParts& parts);

// A value as readers read it once it is written after "=" by `rules`:
// trimmed, its inline comment cut, one pair of quotes around it dropped,
// as the rules say.
std::string_view ValueAsRead(std::string_view written, const KeyRules& rules);

// Equal without regard to the case of a to z.
bool SameName(std::string_view a, std::string_view b);

// `name` with a to z lowered: a key for looking names up.
std::string FoldedName(std::string_view name);

// A key line of a section and its continuation lines.
struct KeyEntry {
  std::string_view Key;  // as written, trimmed
  int Line = 0;          // the key line's index in the lines
  int End = 0;           // one past its last continuation line
  bool Bare = false;     // a key without a value: no "=" on its line
};

// A section: its header (none for the unnamed section) and the lines up to
// the next header.
struct SectionEntry {
  std::string_view Name;  // as written, trimmed; "" for the unnamed section
  int Header = -1;        // the header's index in the lines; -1: the unnamed section
  int End = 0;            // one past its last line: the next header, or the line count
  // One past the section's last line that is neither blank nor a comment:
  // a key line's last continuation line, or else the header (0 for an
  // unnamed section with no such line). Lines a verb adds go here, before
  // the blank lines and comments that end the section (which often speak of
  // the next one).
  int ContentEnd = 0;
  std::vector<KeyEntry> Keys;  // in the order of the lines (see ReadSections)
  std::size_t KeyCount = 0;    // how many key lines the section holds
};

// The sections of `lines` by `rules`, in the order of the lines; the first
// is always the unnamed one (from line 0 to the first header, maybe holding
// no line). Given `keys_of`, only the sections of that name (as SameName
// compares) list their Keys, and the others count them alone: a verb on one
// section of a large file holds no entry for every key of the others.
std::vector<SectionEntry> ReadSections(const std::vector<KeyFileLine>& lines,
                                       const KeyRules& rules,
                                       std::optional<std::string_view> keys_of = std::nullopt);

// How many key lines `sections` hold.
std::size_t KeyLineCount(const std::vector<SectionEntry>& sections);

// The sections that are the section `name` by `rules`, in file order: every
// section of that name where the reading joins them, else the first; none
// when there is none. The unnamed section, always first, is the one ""
// finds.
std::vector<const SectionEntry*> SectionsNamed(const std::vector<SectionEntry>& sections,
                                               std::string_view name, const KeyRules& rules);

// The copies of `key` in `sections`: its key lines, in file order.
std::vector<const KeyEntry*> CopiesOf(const std::vector<const SectionEntry*>& sections,
                                      std::string_view key);

// The copy readers take by `rules`; null for no copy.
const KeyEntry* TakenCopy(const std::vector<const KeyEntry*>& copies, const KeyRules& rules);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEY_MODEL_H_
