// The unit tests' ways in and out of the verbs' lines: a file of LF lines
// as KeyFileLines, and the bytes the writer makes of them (a made line as
// its text and `line_end`; a line read as its bytes, given a line end when a
// line follows a last one that had none).
#ifndef ZORUZI_KEYS_KEY_LINES_FOR_TESTS_H_
#define ZORUZI_KEYS_KEY_LINES_FOR_TESTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "keys/key_model.h"

namespace zoruzi {

// The lines of `text` (which must outlive them) cut after each LF.
inline std::vector<KeyFileLine> LinesOf(std::string_view text) {
  std::vector<KeyFileLine> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view bytes = text.substr(0, length);
    lines.push_back({bytes.substr(0, end == std::string_view::npos ? length : end), bytes});
    text.remove_prefix(length);
  }
  return lines;
}

inline std::string BytesOf(const std::vector<KeyFileLine>& lines,
                           std::string_view line_end = "\n") {
  std::string out;
  bool open = false;
  for (const KeyFileLine& line : lines) {
    if (open) out += line_end;
    if (line.Bytes().empty()) {
      out += std::string(line.Text()) + std::string(line_end);
      open = false;
    } else {
      out += line.Bytes();
      open = line.Bytes().size() == line.Text().size();
    }
  }
  return out;
}

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEY_LINES_FOR_TESTS_H_
