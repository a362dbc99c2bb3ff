// --del: keys, or whole sections, made sure to be gone.
#include <utility>

#include "keys/keys.h"

namespace zoruzi {

namespace {

// Where the lines of `section` that go with it end: at the first comment
// after its last line that is no comment or blank. Those comments, and the
// blank lines among them, introduce what follows (a commented share of an
// smb.conf, the next section's heading) and stay.
int EndOfDeletedSection(const KeyFile& file, const SectionEntry& section) {
  for (int i = section.ContentEnd; i < section.End; ++i) {
    if (IsComment(file.Lines[static_cast<std::size_t>(i)].Text(), file.Rules)) return i;
  }
  return section.End;
}

}  // namespace

bool DeleteKeys(KeyFile& file, const std::string& file_name, std::string_view section,
                std::optional<std::string_view> key, std::optional<KeyValue> value) {
  // The ranges of lines to remove, in the order of the lines; they never
  // overlap, so removing them from the last one up leaves the others' places.
  // Every section of the name, in either reading: a copy no reader takes
  // today is one the next reader may.
  std::vector<std::pair<int, int>> doomed;
  const std::vector<SectionEntry> sections = ReadSections(file.Lines, file.Rules, section);
  std::size_t keys_left = KeyLineCount(sections);
  // A section asked for by what it holds is the only one.
  const SectionEntry* holding =
      file.Rules.SectionHas.empty() ? nullptr : SectionHolding(file, sections, section);
  for (const SectionEntry& entry : sections) {
    if (!SameName(entry.Name, section)) continue;
    if (!file.Rules.SectionHas.empty() && &entry != holding) continue;
    if (key) {
      for (const KeyEntry& line : entry.Keys) {
        if (!SameName(line.Key, *key)) continue;
        if (value && !HoldsValue(file, line, *value)) continue;
        doomed.emplace_back(line.Line, line.End);
        --keys_left;
      }
    } else {
      // The unnamed section has no header: its lines begin the file.
      const int first = entry.Header < 0 ? 0 : entry.Header;
      const int end = EndOfDeletedSection(file, entry);
      if (end > first) doomed.emplace_back(first, end);
      keys_left -= entry.Keys.size();
    }
  }
  for (auto range = doomed.rbegin(); range != doomed.rend(); ++range) {
    file.Lines.erase(file.Lines.begin() + range->first, file.Lines.begin() + range->second);
  }
  RequireKeyCount(file, file_name, keys_left);
  return !doomed.empty();
}

}  // namespace zoruzi
