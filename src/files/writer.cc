#include "files/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "files/line_reader.h"
#include "host/errors.h"

namespace zoruzi {

void WriteIniLines(const RunState& s, const host::ByteSink& sink) {
  const std::string_view line_end = LineEndText(s.IniLineEnds);
  for (int i = 1; i <= s.IniCount - 1; ++i) {
    const std::string_view entry = s.IniLines[static_cast<std::size_t>(i)];
    // Only the mark itself is left out: a line of the file that begins with
    // asterisks is text like any other.
    if (entry == s.DeletedMark) continue;
    sink(entry);
    sink(line_end);
  }
}

bool SameAsFile(const RunState& s, const host::InputFile& ini) {
  std::uint64_t size = 0;
  WriteIniLines(s, [&size](std::string_view bytes) { size += bytes.size(); });
  if (size != ini.Size()) return false;
  // The file is read in chunks as the new text goes by; the first byte that
  // differs settles it, and the rest of the text is only passed over.
  constexpr std::size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  std::uint64_t offset = 0;  // of the chunk in the file
  std::size_t held = 0;      // bytes in the chunk
  std::size_t used = 0;      // of them already compared
  bool same = true;
  WriteIniLines(s, [&](std::string_view bytes) {
    while (same && !bytes.empty()) {
      if (used == held) {
        offset += held;
        held = ini.ReadAt(chunk.get(), kChunk, offset);
        used = 0;
        if (held == 0) {
          same = false;  // the file became shorter than it was
          return;
        }
      }
      const std::size_t n = std::min(bytes.size(), held - used);
      same = std::memcmp(bytes.data(), chunk.get() + used, n) == 0;
      used += n;
      bytes.remove_prefix(n);
    }
  });
  // Nothing may follow in the file either.
  return same && ini.ReadAt(chunk.get(), 1, offset + used) == 0;
}

void WriteIniFile(const RunState& s, const host::InputFile& source) {
  try {
    host::ReplaceFileContents(s.IniFilePath, host::ReplaceOptions{s.BackupSuffix},
                              [&s, &source](const host::ByteSink& sink) {
                                WriteIniLines(s, sink);
                                // Whatever of the file's bytes the run has read, it read
                                // before this check, and a byte the file had lost read as
                                // zero and shows here. Bytes only the host copies fail to
                                // write by themselves when they are gone.
                                source.ThrowIfMappingCutShort();
                              });
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = s.IniFilePath;
    throw;
  }
}

void CheckIniFileWritable(const RunState& s) {
  try {
    host::CheckWritable(s.IniFilePath);
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = s.IniFilePath;
    throw;
  }
}

}  // namespace zoruzi
