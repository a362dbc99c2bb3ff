/*
 * Sorts the lines of an INI file into sections, keys and multi-line values without copying any
 * text. ReadSections makes one pass: KindOf names the kind of each line it stops at, and
 * EndOfValue finds where a key's value ends so the pass can jump there. The results hold views
 * into the lines' text and indexes into the line list, so adding or removing lines makes those
 * indexes stale.
 */
#include "keys/key_model.h"

#include "files/text.h"

namespace zoruzi {

namespace {

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

std::size_t IndentOf(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsBlankChar(text[n])) ++n;
  return n;
}

bool IsBlank(std::string_view text) { return IndentOf(text) == text.size(); }

// The line kinds that matter while the sections are read.
enum class Kind { kBlank, kComment, kHeader, kKey, kOther };

// The order of the tests decides: "[a=b]" is a header although it holds "=", because ReadKeyLine
// itself does not look for headers. `name` is set only for kHeader and `parts` only for kKey.
Kind KindOf(std::string_view text, std::string_view& name, KeyLineParts& parts) {
  if (IsBlank(text)) return Kind::kBlank;
  if (IsComment(text)) return Kind::kComment;
  if (ReadHeader(text, name)) return Kind::kHeader;
  if (ReadKeyLine(text, parts)) return Kind::kKey;
  return Kind::kOther;
}

// One past the last continuation line of the key line at `line`. A blank line
// belongs to the value only when a deeper line follows it, so the blank lines
// that end a section stay the section's.
int EndOfValue(const std::vector<KeyFileLine>& lines, int line) {
  const std::size_t indent = IndentOf(lines[static_cast<std::size_t>(line)].Text);
  const int count = static_cast<int>(lines.size());
  int end = line + 1;
  for (int i = line + 1; i < count; ++i) {
    const std::string_view text = lines[static_cast<std::size_t>(i)].Text;
    // Skipped without moving `end`: with a key at 1, blanks at 2 and 4 and a deeper line at 3, the
    // result is 4, so the second blank stays outside the value.
    if (IsBlank(text)) continue;
    std::string_view name;
    // A header begins a section however it is indented.
    if (IndentOf(text) <= indent || ReadHeader(text, name)) break;
    // A deeper comment is taken into the range too, so whoever joins the value's lines has to skip
    // comments.
    end = i + 1;
  }
  return end;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = IndentOf(text);
  std::size_t last = text.size();
  while (last > first && IsBlankChar(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool ReadHeader(std::string_view text, std::string_view& name) {
  const std::string_view trimmed = TrimBlanks(text);
  if (!trimmed.starts_with('[')) return false;
  const std::size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return false;
  // `close` is at least 1, since "[" stands at 0, so the length cannot wrap; "[]" gives an empty
  // name.
  name = TrimBlanks(trimmed.substr(1, close - 1));
  return true;
}

bool IsComment(std::string_view text) {
  const std::size_t first = IndentOf(text);
  return first < text.size() && (text[first] == ';' || text[first] == '#');
}

bool ReadKeyLine(std::string_view text, KeyLineParts& parts) {
  if (IsComment(text)) return false;
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const std::size_t indent = IndentOf(text);
  const std::string_view before = text.substr(0, equals);
  const std::string_view key = TrimBlanks(before);
  parts.Indent = text.substr(0, indent);
  parts.Key = key;
  parts.BeforeEquals = before.substr(key.empty() ? indent : indent + key.size());
  const std::string_view after = text.substr(equals + 1);
  const std::size_t value_at = IndentOf(after);
  const std::string_view value = TrimBlanks(after);
  parts.AfterEquals = after.substr(0, value_at);
  parts.Value = value;
  // For a value of blanks only, IndentOf has already counted them all into AfterEquals, so this is
  // empty and no blank is counted twice.
  parts.Trailing = after.substr(value_at + value.size());
  return true;
}

bool SameName(std::string_view a, std::string_view b) { return EqualIgnoringCase(a, b); }

std::vector<SectionEntry> ReadSections(const std::vector<KeyFileLine>& lines) {
  std::vector<SectionEntry> sections(1);
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count;) {
    std::string_view name;
    KeyLineParts parts;
    // Taken afresh on each pass, because the push_back below may move the sections and leave this
    // reference dangling; the old section's End is therefore set before it.
    SectionEntry& section = sections.back();
    switch (KindOf(lines[static_cast<std::size_t>(i)].Text, name, parts)) {
      case Kind::kHeader:
        section.End = i;
        sections.push_back(SectionEntry{name, i, count, i + 1, {}});
        ++i;
        break;
      case Kind::kKey: {
        const int end = EndOfValue(lines, i);
        section.Keys.push_back(KeyEntry{parts.Key, i, end});
        section.ContentEnd = end;
        // Continuation lines are jumped over, so "  a=b" below a less indented key is never read
        // as a key.
        i = end;
        break;
      }
      case Kind::kOther:
        section.ContentEnd = ++i;
        break;
      case Kind::kBlank:
      case Kind::kComment:
        ++i;
        break;
    }
  }
  // No header follows to close the last section; with no lines at all this gives the unnamed
  // section an End of 0.
  sections.back().End = count;
  return sections;
}

// The pointer returned points into `sections`, which must outlive it. Of duplicates the first
// wins.
const SectionEntry* FirstSection(const std::vector<SectionEntry>& sections,
                                 std::string_view name) {
  for (const SectionEntry& section : sections) {
    // The unnamed section, always first, is the one "" finds.
    if (SameName(section.Name, name)) return &section;
  }
  return nullptr;
}

const KeyEntry* FirstKey(const SectionEntry& section, std::string_view key) {
  for (const KeyEntry& entry : section.Keys) {
    if (SameName(entry.Key, key)) return &entry;
  }
  return nullptr;
}

}  // namespace zoruzi
