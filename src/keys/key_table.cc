#include "keys/key_table.h"

#include "files/line_reader.h"
#include "files/text.h"

namespace zoruzi {

KeyFile KeyFileOf(RunState& s) {
  KeyFile file{{}, &s.IniTexts, KeyRules{}};
  // Room for the lines a verb adds too: a line inserted into a full vector
  // would copy every line into one twice as large while the old is held.
  // (Room never used costs no memory: its pages are never touched.)
  const auto count = static_cast<std::size_t>(s.IniCount);
  file.Lines.reserve(count + count / 8 + 64);
  for (int i = 1; i < s.IniCount; ++i) {
    const std::string_view bytes = IniLine(s, i).Bytes();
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
  auto line = file.Lines.begin();
  s.IniLines.AppendWhile([&s, &file, &line](IniLineEntry& entry) {
    if (line == file.Lines.end()) return false;
    // A line a verb made is written as its text.
    entry = line->Bytes().empty() ? IniLineEntry(line->Text())
                                : IniLineEntry(TrimSpaces(line->Text()), line->Bytes(), s.IniTexts);
    ++line;
    return true;
  });
  s.IniCount = static_cast<int>(file.Lines.size()) + 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
  s.WriteKeptBytes = true;
}

}  // namespace zoruzi
