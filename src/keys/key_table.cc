#include "keys/key_table.h"

#include "files/line_reader.h"
#include "files/text.h"
#include "host/memory.h"

namespace zoruzi {

namespace {

// A verb reads a line as it is, its blanks too: its bytes without their
// line end.
KeyFileLine LineRead(LineEnds ends, std::string_view bytes) {
  std::size_t end = 0;
  if (EndsItsLine(ends, bytes)) end = bytes.ends_with("\r\n") ? 2 : 1;
  return {bytes.substr(0, bytes.size() - end), bytes};
}

KeyFile NoLinesYet(RunState& s) {
  KeyFile file{{}, &s.IniTexts, KeyRules{}};
  // Room for the lines a verb adds too: a line inserted into a full vector
  // would copy every line into one twice as large while the old is held.
  // (Room never used costs no memory: its pages are never touched.)
  const auto count = static_cast<std::size_t>(s.IniCount);
  file.Lines.reserve(count + count / 8 + 64);
  return file;
}

}  // namespace

KeyFile KeyFileOf(RunState& s) {
  KeyFile file = NoLinesYet(s);
  for (int i = 1; i < s.IniCount; ++i) {
    file.Lines.push_back(LineRead(s.IniLineEnds, IniLine(s, i).Bytes()));
  }
  return file;
}

KeyFile TakeKeyFile(RunState& s) {
  KeyFile file = NoLinesYet(s);
  const auto last = static_cast<std::size_t>(s.IniCount);
  s.IniLines.TakeAll([&s, &file, last](std::size_t slot, const IniLineEntry& entry) {
    if (slot >= 1 && slot < last) file.Lines.push_back(LineRead(s.IniLineEnds, entry.Bytes()));
  });
  PutLine(s.IniLines, 0, IniLineEntry());
  s.IniCount = 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
  return file;
}

void PutKeyFile(RunState& s, KeyFile&& file) {
  s.IniLines.Clear();
  PutLine(s.IniLines, 0, IniLineEntry());
  // The lines put in are given back to the host a stretch at a time, so
  // that the verb's lines and the table never weigh their whole at once.
  constexpr std::size_t kStretch = 16384;
  std::size_t taken = 0;
  s.IniLines.AppendWhile([&s, &file, &taken](IniLineEntry& entry) {
    if (taken == file.Lines.size()) return false;
    const KeyFileLine& line = file.Lines[taken];
    // A line a verb made is written as its text.
    entry = line.Bytes().empty() ? IniLineEntry(line.Text())
                                 : IniLineEntry(TrimSpaces(line.Text()), line.Bytes(), s.IniTexts);
    if (++taken % kStretch == 0) host::DiscardPages(file.Lines.data(), taken * sizeof line);
    return true;
  });
  s.IniCount = static_cast<int>(file.Lines.size()) + 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
  s.WriteKeptBytes = true;
  file.Lines = {};
}

}  // namespace zoruzi
