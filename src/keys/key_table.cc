#include "keys/key_table.h"

#include "files/line_reader.h"

namespace zoruzi {

KeyFile KeyFileOf(RunState& s) {
  KeyFile file{{}, &s.IniTexts};
  file.Lines.reserve(static_cast<std::size_t>(s.RecordsRead));
  const std::string_view end = LineEndText(s.IniLineEnds);
  for (int i = 1; i < s.IniCount; ++i) {
    const std::string_view text = IniLine(s, i);
    file.Lines.push_back({text, s.IniTexts.Store(std::string(text) + std::string(end))});
  }
  return file;
}

void PutKeyFile(RunState& s, KeyFile& file) {
  EndLines(file, LineEndText(s.IniLineEnds));
  s.IniLines.resize(1);
  for (const KeyFileLine& line : file.Lines) s.IniLines.push_back(line.Text);
  s.IniCount = static_cast<int>(s.IniLines.size());
  s.IniLines.push_back(s.EofSentinel);
}

}  // namespace zoruzi
