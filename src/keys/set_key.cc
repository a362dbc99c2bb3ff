// --set: one key's value, or one section, made sure of.
#include <string>
#include <utility>

#include "host/errors.h"
#include "keys/keys.h"

namespace zoruzi {

namespace {

// How a key line is laid out around its key: what goes before it and on
// either side of "=".
struct Layout {
  std::string_view Indent;
  std::string_view Before;
  std::string_view After;
};

// The space after "=" of a line that has a value there; for one without
// ("key =") the space before "=" says whether the line is spaced.
std::string_view AfterOf(const KeyLineParts& parts) {
  if (!parts.Value.empty()) return parts.AfterEquals;
  return parts.BeforeEquals.empty() ? std::string_view() : std::string_view(" ");
}

Layout LayoutOf(std::string_view text) {
  KeyLineParts parts;
  ReadKeyLine(text, parts);
  return Layout{parts.Indent, parts.BeforeEquals, AfterOf(parts)};
}

// The value most of `values` are, the first of them on a tie.
template <typename Value>
Value MostCommon(const std::vector<Value>& values) {
  std::size_t best = 0;
  int best_count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    int count = 0;
    for (const Value& other : values) count += other == values[i] ? 1 : 0;
    if (count > best_count) best = i, best_count = count;
  }
  return values[best];
}

// The spacing around "=" most of `keys` have, and the indentation most of
// them have (each counted apart, so that one odd indentation does not hide
// the common spacing); none when there are no keys.
std::optional<Layout> MostCommonLayout(const KeyFile& file, const std::vector<KeyEntry>& keys) {
  if (keys.empty()) return std::nullopt;
  std::vector<std::pair<std::string_view, std::string_view>> spacings;
  std::vector<std::string_view> indents;
  for (const KeyEntry& entry : keys) {
    const Layout layout = LayoutOf(file.Lines[static_cast<std::size_t>(entry.Line)].Text);
    spacings.emplace_back(layout.Before, layout.After);
    indents.push_back(layout.Indent);
  }
  const auto [before, after] = MostCommon(spacings);
  return Layout{MostCommon(indents), before, after};
}

std::optional<Layout> FileLayout(const KeyFile& file, const std::vector<SectionEntry>& sections) {
  std::vector<KeyEntry> all;
  for (const SectionEntry& section : sections) {
    all.insert(all.end(), section.Keys.begin(), section.Keys.end());
  }
  return MostCommonLayout(file, all);
}

// A line the verb made, kept in the file's store.
KeyFileLine MadeLine(KeyFile& file, const std::string& text) {
  if (text.size() > kMaxTextLength) {
    throw RunTimeError{kOutOfStringSpace, std::string(),
                       "the line set would be longer than 32,767 bytes"};
  }
  return KeyFileLine{file.Texts->Store(text), std::string_view()};
}

std::string KeyLineText(const Layout& layout, std::string_view key, std::string_view value) {
  std::string text(layout.Indent);
  text += key;
  text += layout.Before;
  text += '=';
  text += layout.After;
  text += value;
  return text;
}

void Insert(KeyFile& file, int at, std::vector<KeyFileLine> lines) {
  file.Lines.insert(file.Lines.begin() + at, lines.begin(), lines.end());
}

void ReplaceValue(KeyFile& file, const KeyEntry& entry, std::string_view value) {
  const auto line = static_cast<std::size_t>(entry.Line);
  KeyLineParts parts;
  ReadKeyLine(file.Lines[line].Text, parts);
  // Every reader trims a value, so a key that holds it trimmed means what
  // was asked and is left as it is (which also makes a second run a no-op
  // for a value that begins or ends with blanks, or a key line followed by
  // deeper comments).
  if (ValueOf(file, entry) == TrimBlanks(value)) return;
  const std::string text =
      KeyLineText(Layout{parts.Indent, parts.BeforeEquals, AfterOf(parts)}, parts.Key, value);
  file.Lines[line] = MadeLine(file, text);
  file.Lines.erase(file.Lines.begin() + entry.Line + 1, file.Lines.begin() + entry.End);
}

void AddKey(KeyFile& file, const SectionEntry& section, const std::vector<SectionEntry>& sections,
            std::string_view key, std::string_view value) {
  std::optional<Layout> layout = MostCommonLayout(file, section.Keys);
  if (!layout) layout = FileLayout(file, sections);
  if (!layout) layout = Layout{};
  // Indented as the last key line, the new line can never be taken for a
  // continuation of it.
  if (!section.Keys.empty()) {
    layout->Indent = LayoutOf(file.Lines[static_cast<std::size_t>(section.Keys.back().Line)].Text)
                         .Indent;
  }
  Insert(file, section.ContentEnd, {MadeLine(file, KeyLineText(*layout, key, value))});
}

void AddSection(KeyFile& file, const std::vector<SectionEntry>& sections,
                std::string_view section, std::optional<std::string_view> key,
                std::string_view value) {
  std::vector<KeyFileLine> lines;
  if (!file.Lines.empty() && !TrimBlanks(file.Lines.back().Text).empty()) {
    lines.push_back(MadeLine(file, std::string()));
  }
  // Built front to back: a text put in front of a new string is taken by
  // GCC 12 for an overlapping copy (-Wrestrict).
  std::string header(1, '[');
  header.append(section).append("]");
  lines.push_back(MadeLine(file, header));
  if (key) {
    std::optional<Layout> layout = FileLayout(file, sections);
    if (!layout) layout = Layout{};
    lines.push_back(MadeLine(file, KeyLineText(*layout, *key, value)));
  }
  Insert(file, static_cast<int>(file.Lines.size()), std::move(lines));
}

}  // namespace

void SetKey(KeyFile& file, std::string_view section, std::optional<std::string_view> key,
            std::string_view value) {
  const std::vector<SectionEntry> sections = ReadSections(file.Lines);
  const SectionEntry* found = FirstSection(sections, section);
  if (found == nullptr) {
    AddSection(file, sections, section, key, value);
  } else if (key) {
    if (const KeyEntry* entry = FirstKey(*found, *key)) {
      ReplaceValue(file, *entry, value);
    } else {
      AddKey(file, *found, sections, *key, value);
    }
  }
}

}  // namespace zoruzi
