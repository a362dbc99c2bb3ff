// --set and --add: one key's value, or one section, made sure of.
#include <algorithm>
#include <string>
#include <unordered_map>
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

Layout LayoutOf(const KeyLineParts& parts) {
  return Layout{parts.Indent, parts.BeforeEquals, AfterOf(parts)};
}

KeyLineParts PartsOf(const KeyFile& file, const KeyEntry& entry) {
  KeyLineParts parts;
  ReadKeyLine(file.Lines[static_cast<std::size_t>(entry.Line)].Text(), file.Rules, parts);
  return parts;
}

// The index of the value most of `values` are, the first of them on a tie:
// one pass to count, one to choose.
template <typename Value>
std::size_t MostCommon(const std::vector<Value>& values) {
  std::unordered_map<Value, int> counts;
  for (const Value& value : values) ++counts[value];
  std::size_t best = 0;
  int best_count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int count = counts[values[i]];
    if (count > best_count) best = i, best_count = count;
  }
  return best;
}

// The spacing around "=" most of `keys` have, and the indentation most of
// them have (each counted apart, so that one odd indentation does not hide
// the common spacing); none when no key holds "=".
std::optional<Layout> MostCommonLayout(const KeyFile& file,
                                       const std::vector<const KeyEntry*>& keys) {
  std::vector<Layout> layouts;
  std::vector<std::string> spacings;  // blanks only, so "=" parts them
  std::vector<std::string_view> indents;
  for (const KeyEntry* entry : keys) {
    if (entry->Bare) continue;  // no spacing to copy
    const Layout layout = LayoutOf(PartsOf(file, *entry));
    layouts.push_back(layout);
    spacings.push_back(std::string(layout.Before) + "=" + std::string(layout.After));
    indents.push_back(layout.Indent);
  }
  if (layouts.empty()) return std::nullopt;
  const Layout& spaced = layouts[MostCommon(spacings)];
  return Layout{indents[MostCommon(indents)], spaced.Before, spaced.After};
}

// The layout of the whole file's key lines: the sections are read again
// with every key listed, as a verb's reading lists one section's only.
std::optional<Layout> FileLayout(const KeyFile& file) {
  const std::vector<SectionEntry> sections = ReadSections(file.Lines, file.Rules);
  std::vector<const KeyEntry*> all;
  for (const SectionEntry& section : sections) {
    for (const KeyEntry& entry : section.Keys) all.push_back(&entry);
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

// The text of a key line as `rules` have a verb write it; `tail` (blanks and
// an inline comment) follows the value.
std::string KeyLineText(const KeyRules& rules, const Layout& layout, std::string_view key,
                        KeyValue value, std::string_view tail = std::string_view()) {
  std::string text(layout.Indent);
  text += key;
  if (value) {
    if (!rules.NoExtraSpaces) text += layout.Before;
    text += '=';
    if (!rules.NoExtraSpaces) text += layout.After;
    text += *value;
  }
  text += tail;
  return text;
}

void Insert(KeyFile& file, int at, std::vector<KeyFileLine> lines) {
  file.Lines.insert(file.Lines.begin() + at, lines.begin(), lines.end());
}

// Removes the line ranges [first, second), which must not overlap, from the
// last one up, so that each keeps its place while the others go.
void EraseRanges(KeyFile& file, std::vector<std::pair<int, int>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
    file.Lines.erase(file.Lines.begin() + range->first, file.Lines.begin() + range->second);
  }
}

// What the sections of one name hold of one key, as the reading makes them.
struct KeyPlace {
  std::vector<SectionEntry> Sections;
  std::vector<const SectionEntry*> Named;  // the section's parts; none: no such section
  std::vector<const KeyEntry*> Copies;
  std::vector<const KeyEntry*> Keys;  // every key line of the parts, for the spacing
};

KeyPlace PlaceOf(const KeyFile& file, std::string_view section, std::string_view key) {
  KeyPlace place;
  place.Sections = ReadSections(file.Lines, file.Rules, section);
  if (file.Rules.SectionHas.empty()) {
    place.Named = SectionsNamed(place.Sections, section, file.Rules);
  } else if (const SectionEntry* holding = SectionHolding(file, place.Sections, section)) {
    place.Named = {holding};
  }
  place.Copies = CopiesOf(place.Named, key);
  for (const SectionEntry* part : place.Named) {
    for (const KeyEntry& entry : part->Keys) place.Keys.push_back(&entry);
  }
  return place;
}

// The layout a line of the key takes from its copy `entry`; a bare copy
// given a value has no spacing of its own, and takes the one the keys around
// it have (the file's, when they have none).
Layout CopiedLayout(const KeyFile& file, const KeyPlace& place, const KeyEntry& entry,
                    KeyValue value) {
  Layout layout = LayoutOf(PartsOf(file, entry));
  if (!entry.Bare || !value) return layout;
  std::optional<Layout> common = MostCommonLayout(file, place.Keys);
  if (!common) common = FileLayout(file);
  if (common) layout.Before = common->Before, layout.After = common->After;
  return layout;
}

// Gives the copy `entry` the value; returns the range of its continuation
// lines, which go with the value they held (none when it holds it already:
// the line stays as it is).
std::pair<int, int> Revalue(KeyFile& file, const KeyPlace& place, const KeyEntry& entry,
                            KeyValue value) {
  if (HoldsValue(file, entry, value)) return {entry.End, entry.End};
  const KeyLineParts parts = PartsOf(file, entry);
  const Layout layout = CopiedLayout(file, place, entry, value);
  // An inline comment stays after the new value, the blanks before it with
  // it; after an empty value it would be read as the value, so it goes.
  const bool keeps_comment = !parts.Comment.empty() && (!value || !TrimBlanks(*value).empty());
  const std::string tail =
      keeps_comment ? std::string(parts.Trailing) + std::string(parts.Comment) : std::string();
  file.Lines[static_cast<std::size_t>(entry.Line)] =
      MadeLine(file, KeyLineText(file.Rules, layout, parts.Key, value, tail));
  return {entry.Line + 1, entry.End};
}

// The first commented line of `key` in the section's parts ("; key = ..."),
// and its parts past the mark; -1 for none.
int CommentedDefault(const KeyFile& file, const KeyPlace& place, std::string_view key,
                     KeyValue value, KeyLineParts& parts, std::string_view& indent) {
  for (const SectionEntry* part : place.Named) {
    for (int i = part->Header + 1; i < part->End; ++i) {
      const std::string_view text = file.Lines[static_cast<std::size_t>(i)].Text();
      if (!IsComment(text, file.Rules)) continue;
      const std::string_view inner = TrimBlanks(text);
      if (!ReadKeyLine(inner.substr(1), file.Rules, parts)) continue;
      if (SameName(parts.Key, key) && parts.Bare == !value) {
        indent = text.substr(0, text.find_first_not_of(" \t"));
        return i;
      }
    }
  }
  return -1;
}

// Whether the key line at `line`, just made, reads as a key of its own
// holding only its own line, beside `others` key lines: an uncommented line
// indented deeper than a key above it would continue that key's value, and
// deeper lines under it would continue its own.
bool StandsAlone(const KeyFile& file, int line, std::size_t others) {
  const std::vector<SectionEntry> sections = ReadSections(file.Lines, file.Rules);
  if (KeyLineCount(sections) != others + 1) return false;
  for (const SectionEntry& section : sections) {
    for (const KeyEntry& entry : section.Keys) {
      if (entry.Line == line) return entry.End == line + 1;
    }
  }
  return false;
}

// Puts the first copy of `key` in the place of its first commented line in
// the section's parts, when the rules uncomment and it stands alone there;
// returns whether it did.
bool Uncomment(KeyFile& file, const KeyPlace& place, std::string_view key, KeyValue value) {
  KeyLineParts commented;
  std::string_view indent;
  if (!file.Rules.Uncomment) return false;
  const int line = CommentedDefault(file, place, key, value, commented, indent);
  if (line < 0) return false;
  Layout layout = LayoutOf(commented);
  layout.Indent = indent;
  const auto at = static_cast<std::size_t>(line);
  const KeyFileLine before = file.Lines[at];
  file.Lines[at] = MadeLine(file, KeyLineText(file.Rules, layout, key, value));
  if (StandsAlone(file, line, KeyLineCount(place.Sections))) return true;
  file.Lines[at] = before;
  return false;
}

// Puts the first copy of `key` in the section's parts: in the place of its
// commented line when there is one and the rules uncomment, else at the end
// of the last part.
void AddFirstCopy(KeyFile& file, const KeyPlace& place, std::string_view key, KeyValue value) {
  if (Uncomment(file, place, key, value)) return;
  std::optional<Layout> layout = MostCommonLayout(file, place.Keys);
  if (!layout) layout = FileLayout(file);
  if (!layout) layout = Layout{};
  // Indented as the last key line, the new line can never be taken for a
  // continuation of it.
  if (!place.Keys.empty()) layout->Indent = PartsOf(file, *place.Keys.back()).Indent;
  Insert(file, place.Named.back()->ContentEnd,
         {MadeLine(file, KeyLineText(file.Rules, *layout, key, value))});
}

// Appends the section, holding the keys it is asked for by and `key`;
// returns how many key lines it made.
std::size_t AddSection(KeyFile& file, std::string_view section,
                       std::optional<std::string_view> key, KeyValue value) {
  std::vector<KeyFileLine> lines;
  if (!file.Lines.empty() && !TrimBlanks(file.Lines.back().Text()).empty()) {
    lines.push_back(MadeLine(file, std::string()));
  }
  // Built front to back: a text put in front of a new string is taken by
  // GCC 12 for an overlapping copy (-Wrestrict).
  std::string header(1, '[');
  header.append(section).append("]");
  lines.push_back(MadeLine(file, header));
  std::optional<Layout> layout = FileLayout(file);
  if (!layout) layout = Layout{};
  // A section asked for by what it holds is made holding it.
  for (const HeldKey& held : file.Rules.SectionHas) {
    if (key && SameName(held.Key, *key)) continue;
    // Two calls, not one optional made here: GCC 12 takes such a value for
    // one used uninitialized (-Wmaybe-uninitialized).
    lines.push_back(MadeLine(
        file, held.Value ? KeyLineText(file.Rules, *layout, held.Key, std::string_view(*held.Value))
                         : KeyLineText(file.Rules, *layout, held.Key, std::nullopt)));
  }
  if (key) lines.push_back(MadeLine(file, KeyLineText(file.Rules, *layout, *key, value)));
  const std::size_t keys = lines.size() - (lines.front().Text().empty() ? 2 : 1);
  Insert(file, static_cast<int>(file.Lines.size()), std::move(lines));
  return keys;
}

std::string LinesOfCopies(const std::vector<const KeyEntry*>& copies) {
  std::string out;
  for (const KeyEntry* copy : copies) {
    out += (out.empty() ? "" : ", ") + std::to_string(copy->Line + 1);
  }
  return out;
}

}  // namespace

void SetKey(KeyFile& file, const std::string& file_name, std::string_view section,
            std::optional<std::string_view> key, KeyValue value, bool all) {
  const KeyPlace place = PlaceOf(file, section, key.value_or(std::string_view()));
  const std::size_t keys = KeyLineCount(place.Sections);
  if (place.Named.empty()) {
    return RequireKeyCount(file, file_name,
                           keys + AddSection(file, section, key, value));
  }
  if (!key) return;
  if (place.Copies.empty()) {
    AddFirstCopy(file, place, *key, value);
    return RequireKeyCount(file, file_name, keys + 1);
  }
  if (place.Copies.size() > 1 && !all) {
    for (const KeyEntry* copy : place.Copies) {
      if (HoldsValue(file, *copy, value)) continue;
      throw UnmetRequirement{
          file_name, 0,
          "the key \"" + std::string(*key) + "\" has " + std::to_string(place.Copies.size()) +
              " copies in section \"" + std::string(section) + "\" (lines " +
              LinesOfCopies(place.Copies) +
              "), not all holding the value: --all sets them as one line, --add adds one more"};
    }
    return;
  }
  const KeyEntry* taken = TakenCopy(place.Copies, file.Rules);
  std::vector<std::pair<int, int>> gone{Revalue(file, place, *taken, value)};
  for (const KeyEntry* copy : place.Copies) {
    if (copy != taken) gone.emplace_back(copy->Line, copy->End);
  }
  EraseRanges(file, std::move(gone));
  RequireKeyCount(file, file_name, keys - (place.Copies.size() - 1));
}

void AddKey(KeyFile& file, const std::string& file_name, std::string_view section,
            std::string_view key, KeyValue value) {
  const KeyPlace place = PlaceOf(file, section, key);
  const std::size_t keys = KeyLineCount(place.Sections);
  if (place.Named.empty()) {
    return RequireKeyCount(file, file_name,
                           keys + AddSection(file, section, key, value));
  }
  if (place.Copies.empty()) {
    AddFirstCopy(file, place, key, value);
  } else {
    for (const KeyEntry* copy : place.Copies) {
      if (HoldsValue(file, *copy, value)) return;
    }
    // Laid out as the last copy, right after it: "extension=curl" under
    // "extension=mysqli".
    const KeyEntry& last = *place.Copies.back();
    Insert(file, last.End,
           {MadeLine(file,
                     KeyLineText(file.Rules, CopiedLayout(file, place, last, value), key, value))});
  }
  RequireKeyCount(file, file_name, keys + 1);
}

void RequireKeyCount(const KeyFile& file, const std::string& file_name, std::size_t expected) {
  // Where no line continues a value, every key line the verbs make or leave
  // is a key of its own: the file need not be read again.
  if (!file.Rules.IndentedLinesContinue) return;
  if (KeyLineCount(ReadSections(file.Lines, file.Rules)) == expected) return;
  throw UnmetRequirement{file_name, 0,
                         "the edit would join an indented line to the value of the key above "
                         "it (or take one from it); nothing is changed: edit these lines by hand"};
}

}  // namespace zoruzi
