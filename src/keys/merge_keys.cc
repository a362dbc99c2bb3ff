// --merge: the keys of an INI fragment set in one run.
#include <string>

#include "host/errors.h"
#include "keys/keys.h"

namespace zoruzi {

void MergeFragment(KeyFile& file, const KeyFile& fragment, const std::string& fragment_name) {
  const std::vector<SectionEntry> sections = ReadSections(fragment.Lines);
  // The whole fragment is looked at before anything is set, so a refused one
  // leaves the lines as they were.
  for (const SectionEntry& section : sections) {
    for (const KeyEntry& entry : section.Keys) {
      if (entry.End == entry.Line + 1) continue;
      // Written as one line of the file, the value would lose its lines.
      throw RunTimeError{kIllegalFunctionCall, fragment_name,
                         "the value of " + std::string(entry.Key) +
                             " goes on over several lines; --merge sets one-line values",
                         entry.Line + 1};
    }
  }
  for (const SectionEntry& section : sections) {
    // The unnamed section of the fragment sets keys in the file's.
    if (section.Header >= 0) SetKey(file, section.Name, std::nullopt, std::string_view());
    for (const KeyEntry& entry : section.Keys) {
      KeyLineParts parts;
      ReadKeyLine(fragment.Lines[static_cast<std::size_t>(entry.Line)].Text, parts);
      SetKey(file, section.Name, entry.Key, parts.Value);
    }
  }
}

}  // namespace zoruzi
