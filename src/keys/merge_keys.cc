// --merge: the keys of an INI fragment set in one run.
#include <string>

#include "host/errors.h"
#include "keys/keys.h"

namespace zoruzi {

void MergeFragment(KeyFile& file, const std::string& file_name, const KeyFile& fragment,
                   const std::string& fragment_name) {
  const std::vector<SectionEntry> sections = ReadSections(fragment.Lines, fragment.Rules);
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
    if (section.Header >= 0) SetKey(file, file_name, section.Name, std::nullopt, std::nullopt);
    for (const KeyEntry& entry : section.Keys) {
      KeyLineParts parts;
      ReadKeyLine(fragment.Lines[static_cast<std::size_t>(entry.Line)].Text(), fragment.Rules,
                  parts);
      // A bare key of the fragment is set bare; a value as it is written.
      SetKey(file, file_name, section.Name, entry.Key,
             entry.Bare ? KeyValue() : KeyValue(parts.Value));
    }
  }
}

}  // namespace zoruzi
