// --del: keys, or whole sections, made sure to be gone.
#include <utility>

#include "keys/keys.h"

namespace zoruzi {

bool DeleteKeys(KeyFile& file, std::string_view section, std::optional<std::string_view> key) {
  // The ranges of lines to remove, in the order of the lines; they never
  // overlap, so removing them from the last one up leaves the others' places.
  std::vector<std::pair<int, int>> doomed;
  for (const SectionEntry& entry : ReadSections(file.Lines)) {
    if (!SameName(entry.Name, section)) continue;
    if (key) {
      for (const KeyEntry& line : entry.Keys) {
        if (SameName(line.Key, *key)) doomed.emplace_back(line.Line, line.End);
      }
    } else {
      // The unnamed section has no header: its lines begin the file.
      const int first = entry.Header < 0 ? 0 : entry.Header;
      if (entry.End > first) doomed.emplace_back(first, entry.End);
    }
  }
  for (auto range = doomed.rbegin(); range != doomed.rend(); ++range) {
    file.Lines.erase(file.Lines.begin() + range->first, file.Lines.begin() + range->second);
  }
  return !doomed.empty();
}

}  // namespace zoruzi
