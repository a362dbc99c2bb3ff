// Runs the loading, directive and writing phases on texts held in memory,
// with no file system: for unit tests and the fuzz target.
#ifndef ZORUZI_TESTS_SUPPORT_IN_MEMORY_H_
#define ZORUZI_TESTS_SUPPORT_IN_MEMORY_H_

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "directives/directives.h"
#include "files/loader.h"
#include "files/writer.h"
#include "state/run_state.h"

namespace zoruzi::testing {

// Hands `text` out in chunks of at most `chunk` bytes.
inline ChunkReader ReaderOf(std::string_view text, std::size_t chunk = 1 << 20) {
  return [text, chunk](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min({text.size(), capacity, chunk});
    if (n > 0) std::memcpy(buffer, text.data(), n);
    text.remove_prefix(n);
    return n;
  };
}

// Loads both texts as LoadFiles loads the files: the INI text's line ends
// chosen from all of it first.
inline void LoadTexts(RunState& s, std::string_view ini, std::string_view pattern,
                      const std::vector<std::string>& environment = {}) {
  CreateTables(s);
  s.IniLineEnds = ScanLineEnds(ReaderOf(ini));
  LoadIniText(s, ReaderOf(ini));
  TakeEnvSnapshot(s, environment);
  LoadPatternText(s, ReaderOf(pattern));
}

inline std::string WrittenText(const RunState& s) {
  std::string out;
  WriteIniLines(s, [&out](std::string_view bytes) { out.append(bytes); });
  return out;
}

// Loads both texts, applies the directives and returns the text written.
inline std::string PatchText(std::string_view ini, std::string_view pattern,
                             const std::vector<std::string>& environment = {}) {
  RunState s;
  LoadTexts(s, ini, pattern, environment);
  ApplyDirectives(s);
  return WrittenText(s);
}

// Joins lines, each followed by a carriage return and a line feed.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_IN_MEMORY_H_
