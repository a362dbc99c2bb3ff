#include "files/writer.h"

namespace zoruzi {

void WriteIniLines(const RunState& s, const host::ByteSink& sink) {
  for (int i = 1; i <= s.IniCount - 1; ++i) {
    const std::string_view entry = s.IniLines[static_cast<std::size_t>(i)];
    // Only the mark itself is left out: a line of the file that begins with
    // asterisks is text like any other.
    if (entry == s.DeletedMark) continue;
    sink(entry);
    sink("\r\n");
  }
}

void WriteIniFile(const RunState& s, const host::InputFile& source) {
  host::ReplaceFileContents(s.IniFilePath, host::ReplaceOptions{s.BackupSuffix},
                            [&s, &source](const host::ByteSink& sink) {
                              WriteIniLines(s, sink);
                              // Whatever of the file's bytes the run has read, it read
                              // before this check, and a byte the file had lost read as
                              // zero and shows here. Bytes only the host copies fail to
                              // write by themselves when they are gone.
                              source.ThrowIfMappingCutShort();
                            });
}

}  // namespace zoruzi
