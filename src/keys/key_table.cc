#include "keys/key_table.h"

#include "files/line_reader.h"
#include "files/text.h"

namespace zoruzi {

KeyFile KeyFileOf(RunState& s) {
  KeyFile file{{}, &s.IniTexts, KeyRules{}};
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
  s.IniLines.Clear();
  PutLine(s.IniLines, 0, IniLineEntry());
  int slot = 0;
  for (const KeyFileLine& line : file.Lines) {
    if (line.Bytes.empty()) {
      PutLine(s.IniLines, ++slot, IniLineEntry(line.Text));  // made: written as its text
    } else {
      PutLine(s.IniLines, ++slot, IniLineEntry(TrimSpaces(line.Text), line.Bytes));
    }
  }
  s.IniCount = slot + 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
  s.WriteKeptBytes = true;
}

}  // namespace zoruzi
