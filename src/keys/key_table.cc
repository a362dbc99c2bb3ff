#include "keys/key_table.h"

#include "files/line_reader.h"
#include "files/text.h"

namespace zoruzi {

KeyFile KeyFileOf(RunState& s) {
  KeyFile file{{}, &s.IniTexts};
  file.Lines.reserve(static_cast<std::size_t>(s.IniCount));
  for (int i = 1; i < s.IniCount; ++i) {
    const std::string_view bytes = IniLine(s, i).Bytes;
    // The verbs read a line as it is, its blanks too: its bytes without
    // their line end.
    std::size_t end = 0;
    if (EndsItsLine(s.IniLineEnds, bytes)) end = bytes.ends_with("\r\n") ? 2 : 1;
    file.Lines.push_back({bytes.substr(0, bytes.size() - end), bytes});
  }
  return file;
}

void PutKeyFile(RunState& s, KeyFile& file) {
  s.IniLines.resize(1);
  for (const KeyFileLine& line : file.Lines) {
    if (line.Bytes.empty()) {
      s.IniLines.emplace_back(line.Text);  // made: written as its text
    } else {
      s.IniLines.emplace_back(TrimSpaces(line.Text), line.Bytes);
    }
  }
  s.IniCount = static_cast<int>(s.IniLines.size());
  s.IniLines.emplace_back(s.EofSentinel);
  s.WriteKeptBytes = true;
}

}  // namespace zoruzi
