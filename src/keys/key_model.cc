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
enum class Kind { kBlank, kComment, kHeader, kKey };

Kind KindOf(std::string_view text, const KeyRules& rules, std::string_view& name,
            KeyLineParts& parts) {
  if (IsBlank(text)) return Kind::kBlank;
  if (IsComment(text, rules)) return Kind::kComment;
  if (ReadHeader(text, name)) return Kind::kHeader;
  ReadKeyLine(text, rules, parts);
  return Kind::kKey;
}

// Where the inline comment of `text` (a value, or a bare key, its leading
// blanks gone) begins: a comment mark after a blank, past the first
// character; the text's size for none.
std::size_t InlineCommentAt(std::string_view text, const KeyRules& rules) {
  if (!rules.InlineComments) return text.size();
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (IsBlankChar(text[i - 1]) && rules.CommentMarks.find(text[i]) != std::string_view::npos) {
      return i;
    }
  }
  return text.size();
}

// Splits `text` (its leading blanks gone) into its trimmed words, the blanks
// after them and its inline comment.
void SplitValue(std::string_view text, const KeyRules& rules, std::string_view& value,
                std::string_view& trailing, std::string_view& comment) {
  const std::size_t at = InlineCommentAt(text, rules);
  comment = text.substr(at);
  std::size_t end = at;
  while (end > 0 && IsBlankChar(text[end - 1])) --end;
  value = text.substr(0, end);
  trailing = text.substr(end, at - end);
}

// One past the last continuation line of the key line at `line`. Blank lines
// and comments belong to the value only when a deeper line of it follows
// them, so the blank lines and comments that end a section stay the
// section's, and a comment under a key stays a comment.
int EndOfValue(const std::vector<KeyFileLine>& lines, int line, const KeyRules& rules) {
  const std::size_t indent = IndentOf(lines[static_cast<std::size_t>(line)].Text());
  const int count = static_cast<int>(lines.size());
  int end = line + 1;
  for (int i = line + 1; i < count; ++i) {
    const std::string_view text = lines[static_cast<std::size_t>(i)].Text();
    if (IsBlank(text) || IsComment(text, rules)) continue;
    std::string_view name;
    // A header begins a section however it is indented.
    if (IndentOf(text) <= indent || ReadHeader(text, name)) break;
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
  // To the last "]": a name may hold brackets of its own (an EditorConfig
  // glob, "[*.[ch]]").
  const std::size_t close = trimmed.rfind(']');
  if (close == 0 || close == std::string_view::npos) return false;
  name = TrimBlanks(trimmed.substr(1, close - 1));
  return true;
}

bool IsComment(std::string_view text, const KeyRules& rules) {
  const std::size_t first = IndentOf(text);
  return first < text.size() && rules.CommentMarks.find(text[first]) != std::string_view::npos;
}

bool ReadKeyLine(std::string_view text, const KeyRules& rules, KeyLineParts& parts) {
  if (IsBlank(text) || IsComment(text, rules)) return false;
  const std::size_t indent = IndentOf(text);
  parts = KeyLineParts{};
  parts.Indent = text.substr(0, indent);
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    parts.Bare = true;
    SplitValue(text.substr(indent), rules, parts.Key, parts.Trailing, parts.Comment);
    return true;
  }
  const std::string_view before = text.substr(0, equals);
  const std::string_view key = TrimBlanks(before);
  parts.Key = key;
  parts.BeforeEquals = before.substr(key.empty() ? indent : indent + key.size());
  const std::string_view after = text.substr(equals + 1);
  const std::size_t value_at = IndentOf(after);
  parts.AfterEquals = after.substr(0, value_at);
  SplitValue(after.substr(value_at), rules, parts.Value, parts.Trailing, parts.Comment);
  return true;
}

std::string_view ValueAsRead(std::string_view written, const KeyRules& rules) {
  std::string_view value, trailing, comment;
  SplitValue(TrimBlanks(written), rules, value, trailing, comment);
  if (rules.StripsQuotes && value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
      value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool SameName(std::string_view a, std::string_view b) { return EqualIgnoringCase(a, b); }

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::vector<SectionEntry> ReadSections(const std::vector<KeyFileLine>& lines,
                                       const KeyRules& rules,
                                       std::optional<std::string_view> keys_of) {
  std::vector<SectionEntry> sections(1);
  const int count = static_cast<int>(lines.size());
  const auto listed = [&keys_of](std::string_view name) {
    return !keys_of || SameName(name, *keys_of);
  };
  bool listing = listed("");
  for (int i = 0; i < count;) {
    std::string_view name;
    KeyLineParts parts;
    SectionEntry& section = sections.back();
    switch (KindOf(lines[static_cast<std::size_t>(i)].Text(), rules, name, parts)) {
      case Kind::kHeader:
        section.End = i;
        // A file of many small sections would otherwise hold up to twice
        // the room its keys need.
        section.Keys.shrink_to_fit();
        sections.push_back(SectionEntry{name, i, count, i + 1, {}, 0});
        listing = listed(name);
        ++i;
        break;
      case Kind::kKey: {
        // A bare key has no value to go on with.
        const int end =
            rules.IndentedLinesContinue && !parts.Bare ? EndOfValue(lines, i, rules) : i + 1;
        if (listing) section.Keys.push_back(KeyEntry{parts.Key, i, end, parts.Bare});
        section.KeyCount += 1;
        section.ContentEnd = end;
        i = end;
        break;
      }
      case Kind::kBlank:
      case Kind::kComment:
        ++i;
        break;
    }
  }
  sections.back().End = count;
  return sections;
}

std::size_t KeyLineCount(const std::vector<SectionEntry>& sections) {
  std::size_t count = 0;
  for (const SectionEntry& section : sections) count += section.KeyCount;
  return count;
}

std::vector<const SectionEntry*> SectionsNamed(const std::vector<SectionEntry>& sections,
                                               std::string_view name, const KeyRules& rules) {
  std::vector<const SectionEntry*> named;
  for (const SectionEntry& section : sections) {
    if (!SameName(section.Name, name)) continue;
    named.push_back(&section);
    if (!rules.JoinsSections) break;
  }
  return named;
}

std::vector<const KeyEntry*> CopiesOf(const std::vector<const SectionEntry*>& sections,
                                      std::string_view key) {
  std::vector<const KeyEntry*> copies;
  for (const SectionEntry* section : sections) {
    for (const KeyEntry& entry : section->Keys) {
      if (SameName(entry.Key, key)) copies.push_back(&entry);
    }
  }
  return copies;
}

const KeyEntry* TakenCopy(const std::vector<const KeyEntry*>& copies, const KeyRules& rules) {
  if (copies.empty()) return nullptr;
  return rules.TakesLastCopy ? copies.back() : copies.front();
}

}  // namespace zoruzi
