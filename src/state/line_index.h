// The lookup of INI lines by their text, kept beside IniLines for a run.
#ifndef ZORUZI_STATE_LINE_INDEX_H_
#define ZORUZI_STATE_LINE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zoruzi {

// Hashes a text for LineIndex. Seed differs from run to run, so that no file
// can be made whose lines collide on purpose.
struct TextKeyHash {
  std::uint64_t Seed = 0;
  std::size_t operator()(std::string_view text) const;
};

// The texts that the engine's section searches may look for, each with the
// key under which IniLines files the entries equal to it (see LineTable).
// Built once the files are loaded (directives/line_index.h); a text not in
// Keys is searched for slot by slot.
struct LineIndex {
  // Off, every search goes slot by slot, and [DeleteLine] scans its section
  // for each statement in turn; the tests compare the two ways.
  bool Enabled = true;
  // The texts, held by PatternLines, which stays put once loaded.
  std::unordered_map<std::string_view, int, TextKeyHash> Keys;
  // By length: whether some text of Keys has it. A line of any other length
  // is filed under no key without being hashed.
  std::vector<bool> Lengths;
};

}  // namespace zoruzi

#endif  // ZORUZI_STATE_LINE_INDEX_H_
