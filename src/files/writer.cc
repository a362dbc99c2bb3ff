#include "files/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "files/encoding.h"
#include "files/line_reader.h"
#include "host/errors.h"

namespace zoruzi {

namespace {

// True when the bytes `entry` was read as are its text followed by
// `line_end`, in the same place: written either way, they are the same bytes.
bool ReadAsWritten(const IniLineEntry& entry, std::string_view line_end) {
  if (entry.Bytes.data() != entry.Text.data() ||
      entry.Bytes.size() != entry.Text.size() + line_end.size()) {
    return false;
  }
  // Compared byte by byte: the end is one or two bytes, too few for a call
  // of memcmp, which a comparison of views would make.
  for (std::size_t i = 0; i < line_end.size(); ++i) {
    if (entry.Bytes[entry.Text.size() + i] != line_end[i]) return false;
  }
  return true;
}

// Calls `put` with the bytes of every line to be written, in order, in the
// text the lines were cut from (UTF-8 for a UTF-16 file), and the number of
// the written line they belong to: each line, then its line end, in one
// call or two.
template <typename Put>
void ForEachWrittenLine(const RunState& s, Put&& put) {
  const std::string_view line_end = AddedLineEnd(s);
  bool open_line = false;  // the last kept bytes had no line end
  int line = 0;
  for (int i = 1; i <= s.IniCount - 1; ++i) {
    const IniLineEntry& entry = s.IniLines[static_cast<std::size_t>(i)];
    // Only the mark itself is left out: a line of the file that begins with
    // asterisks is text like any other.
    if (entry.Text == s.DeletedMark) continue;
    // A last line that had no line end gets one only when a line follows it.
    if (open_line) put(line_end, line);
    ++line;
    if (s.WriteKeptBytes && entry.WasRead()) {
      put(entry.Bytes, line);
      open_line = !EndsItsLine(s.IniLineEnds, entry.Bytes);
    } else if (ReadAsWritten(entry, line_end)) {
      // The same bytes in one piece, which lies beside the pieces of the
      // lines around it in the mapped file: the writer joins them, and a
      // file mostly left as it was goes out in few large writes.
      put(entry.Bytes, line);
      open_line = false;
    } else {
      put(entry.Text, line);
      put(line_end, line);
      open_line = false;
    }
  }
  // A last line that the tail's Ctrl-Z ended keeps it right after its text.
  if (!s.IniTail.empty()) put(s.IniTail, line);
}

// The new text of a UTF-16 INI file, mark first. Its lines are UTF-8 unless
// a pattern line or an environment value put other bytes in; those have no
// UTF-16 form, and writing them some other way would corrupt the file, so
// the run fails with 5.
std::string EncodedIniText(const RunState& s) {
  std::size_t most = MarkOf(s.IniEncoding).size();
  ForEachWrittenLine(s, [&most](std::string_view bytes, int) { most += 2 * bytes.size(); });
  std::string out;
  out.reserve(most);
  out.append(MarkOf(s.IniEncoding));
  ForEachWrittenLine(s, [&](std::string_view bytes, int line) {
    if (!AppendUtf16(s.IniEncoding, bytes, out)) {
      throw RunTimeError{kIllegalFunctionCall, s.IniFilePath,
                         "line " + std::to_string(line) +
                             " of the new text is not UTF-8, so the UTF-16 file cannot hold it"};
    }
  });
  return out;
}

// Calls `use` with a producer of the new text, as WriteIniLines makes it. A
// UTF-16 text is encoded whole first, and once: a line that cannot be
// encoded then fails the run before the file is touched (even where it is
// written in place), and the bytes handed to the host stay put until it has
// written them.
template <typename Use>
auto WithNewText(const RunState& s, Use&& use) {
  using Producer = std::function<void(const host::ByteSink&)>;
  if (IsUtf16(s.IniEncoding)) {
    const std::string encoded = EncodedIniText(s);
    return use(Producer([&encoded](const host::ByteSink& sink) { sink(encoded); }));
  }
  return use(Producer([&s](const host::ByteSink& sink) { WriteIniLines(s, sink); }));
}

}  // namespace

void WriteIniLines(const RunState& s, const host::ByteSink& sink) {
  if (IsUtf16(s.IniEncoding)) {
    sink(EncodedIniText(s));
    return;
  }
  if (const std::string_view mark = MarkOf(s.IniEncoding); !mark.empty()) sink(mark);
  // Pieces that lie one after another (the lines a run left as they were,
  // in the mapped file) go to the sink as one: a call per line would cost
  // more than the line. A joined piece stays under 1 MiB, so that the host
  // can still start writing a large text out to the disk while it takes the
  // rest.
  constexpr std::size_t kMostJoined = std::size_t{1} << 20;
  std::string_view run;
  ForEachWrittenLine(s, [&sink, &run](std::string_view bytes, int) {
    if (bytes.empty()) return;
    if (run.data() + run.size() == bytes.data() && run.size() + bytes.size() <= kMostJoined) {
      run = std::string_view(run.data(), run.size() + bytes.size());
      return;
    }
    if (!run.empty()) sink(run);
    run = bytes;
  });
  if (!run.empty()) sink(run);
}

bool SameAsFile(const RunState& s, const host::InputFile& ini) {
  return WithNewText(s, [&ini](const std::function<void(const host::ByteSink&)>& produce) {
    std::uint64_t size = 0;
    produce([&size](std::string_view bytes) { size += bytes.size(); });
    if (size != ini.Size()) return false;
    // The file is read in chunks as the new text goes by; the first byte that
    // differs settles it, and the rest of the text is only passed over.
    constexpr std::size_t kChunk = 64 * 1024;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    std::uint64_t offset = 0;  // of the chunk in the file
    std::size_t held = 0;      // bytes in the chunk
    std::size_t used = 0;      // of them already compared
    bool same = true;
    produce([&](std::string_view bytes) {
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
  });
}

void WriteIniFile(const RunState& s, const host::InputFile& source) {
  try {
    WithNewText(s, [&s, &source](const std::function<void(const host::ByteSink&)>& produce) {
      host::ReplaceFileContents(source, host::ReplaceOptions{s.BackupSuffix},
                                [&produce, &source](const host::ByteSink& sink) {
                                  produce(sink);
                                  // Whatever of the file's bytes the run has read, it read
                                  // before this check, and a byte the file had lost read as
                                  // zero and shows here. Bytes only the host copies fail to
                                  // write by themselves when they are gone.
                                  source.ThrowIfMappingCutShort();
                                });
    });
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = s.IniFilePath;
    throw;
  }
}

void CheckIniFileWritable(const RunState& s, const host::InputFile& ini) {
  try {
    host::CheckWritable(ini);
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = s.IniFilePath;
    throw;
  }
}

}  // namespace zoruzi
