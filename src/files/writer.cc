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

// True when `bytes`, those a line was read as, are its `text` followed by
// `line_end` (one of AddedLineEnd's: a CR LF or a LF), in the same place:
// written either way, they are the same bytes.
inline bool ReadAsWritten(std::string_view text, std::string_view bytes,
                          std::string_view line_end) {
  if (bytes.data() != text.data() || bytes.size() != text.size() + line_end.size()) return false;
  // Compared byte by byte: the end is one or two bytes, too few for a call
  // of memcmp, which a comparison of views would make.
  return bytes.back() == line_end.back() &&
         (line_end.size() == 1 || bytes[text.size()] == line_end[0]);
}

// Calls `put` with the bytes of every line to be written, in order, in the
// text the lines were cut from (UTF-8 for a UTF-16 file), and the number of
// the written line they belong to: each line, then its line end, in one
// call or two. Stops, returning false, once `put` returns false.
template <typename Put>
bool ForEachWrittenLine(const RunState& s, Put&& put) {
  const std::string_view line_end = AddedLineEnd(s);
  bool open_line = false;  // the last kept bytes had no line end
  int line = 0;
  for (int i = 1; i <= s.IniCount - 1; ++i) {
    const IniLineEntry& entry = s.IniLines[static_cast<std::size_t>(i)];
    // Each view is made once, before anything is written: the entry holds
    // them in a packed form.
    const std::string_view text = entry.Text();
    const std::string_view bytes = entry.Bytes();
    // Only the mark itself is left out: a line of the file that begins with
    // asterisks is text like any other.
    if (IsDeletedLine(s, entry)) continue;
    // A last line that had no line end gets one only when a line follows it.
    if (open_line && !put(line_end, line)) return false;
    ++line;
    if (s.WriteKeptBytes && !bytes.empty()) {
      if (!put(bytes, line)) return false;
      open_line = !EndsItsLine(s.IniLineEnds, bytes);
    } else if (ReadAsWritten(text, bytes, line_end)) {
      // The same bytes in one piece, which lies beside the pieces of the
      // lines around it in the mapped file: the writer joins them, and a
      // file mostly left as it was goes out in few large writes.
      if (!put(bytes, line)) return false;
      open_line = false;
    } else {
      if (!put(text, line) || !put(line_end, line)) return false;
      open_line = false;
    }
  }
  // A last line that the tail's Ctrl-Z ended keeps it right after its text.
  if (!s.IniTail.empty() && !put(s.IniTail, line)) return false;
  return true;
}

// Calls `take` with the new text of a plain or UTF-8 file, mark first, in
// pieces: those that lie one after another (the lines a run left as they
// were, in the mapped file) go as one, as a call per line would cost more
// than the line. A joined piece stays under 1 MiB, so that the host can
// still start writing a large text out to the disk while it takes the
// rest. Stops, returning false, once `take` returns false.
template <typename Take>
bool ForEachJoinedPiece(const RunState& s, Take&& take) {
  if (const std::string_view mark = MarkOf(s.IniEncoding); !mark.empty() && !take(mark)) {
    return false;
  }
  constexpr std::size_t kMostJoined = std::size_t{1} << 20;
  std::string_view run;
  const bool whole = ForEachWrittenLine(s, [&take, &run](std::string_view bytes, int) {
    if (bytes.empty()) return true;
    if (run.data() + run.size() == bytes.data() && run.size() + bytes.size() <= kMostJoined) {
      run = std::string_view(run.data(), run.size() + bytes.size());
      return true;
    }
    const bool more = run.empty() || take(run);
    run = bytes;
    return more;
  });
  return whole && (run.empty() || take(run));
}

// The new text of a UTF-16 INI file, mark first. Its lines are UTF-8 unless
// a pattern line or an environment value put other bytes in; those have no
// UTF-16 form, and writing them some other way would corrupt the file, so
// the run fails with 5.
std::string EncodedIniText(const RunState& s) {
  std::size_t most = MarkOf(s.IniEncoding).size();
  ForEachWrittenLine(s, [&most](std::string_view bytes, int) {
    most += 2 * bytes.size();
    return true;
  });
  std::string out;
  out.reserve(most);
  out.append(MarkOf(s.IniEncoding));
  ForEachWrittenLine(s, [&](std::string_view bytes, int line) {
    if (!AppendUtf16(s.IniEncoding, bytes, out)) {
      throw RunTimeError{kIllegalFunctionCall, s.IniFilePath,
                         "line " + std::to_string(line) +
                             " of the new text is not UTF-8, so the UTF-16 file cannot hold it"};
    }
    return true;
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

// What the host needs to write the INI file: the backup suffix, and the
// empty lines that cover a former tail when the text shrinks, in the file's
// own line end and encoding. The short one is a single unit that keeps the
// file read by the same rules: a carriage return under the DOS rules (a
// line feed alone there would make the file read by LF), a line feed in a
// file read by LF (a lone carriage return would bring the DOS rules back).
host::ReplaceOptions WriteOptions(const RunState& s) {
  host::ReplaceOptions options;
  options.BackupSuffix = s.BackupSuffix;
  const std::string_view line_end = AddedLineEnd(s);
  const std::string_view short_end = s.IniLineEnds == LineEnds::kCarriageReturn ? "\r" : "\n";
  if (IsUtf16(s.IniEncoding)) {
    AppendUtf16(s.IniEncoding, line_end, options.BlankLine);
    AppendUtf16(s.IniEncoding, short_end, options.ShortBlankLine);
  } else {
    // Made anew, not assigned: GCC 12 takes an assignment from a view for an
    // overlapping copy (-Wrestrict) under Debian's hardening flags.
    options.BlankLine = std::string(line_end);
    options.ShortBlankLine = std::string(short_end);
  }
  return options;
}

}  // namespace

void WriteIniLines(const RunState& s, const host::ByteSink& sink) {
  if (IsUtf16(s.IniEncoding)) {
    sink(EncodedIniText(s));
    return;
  }
  ForEachJoinedPiece(s, [&sink](std::string_view bytes) {
    sink(bytes);
    return true;
  });
}

namespace {

// Compares a text, taken in pieces, with the INI file's bytes: those of
// its mapping when it is mapped, else the file read again in chunks.
class FileComparison {
 public:
  FileComparison(const host::InputFile& ini, std::string_view mapped)
      : ini_(ini), mapped_(mapped) {}

  // Compares the next piece of the text; false once a byte differs or the
  // text runs past the file.
  bool Take(std::string_view bytes) {
    if (!mapped_.empty()) {
      if (bytes.size() > mapped_.size() - offset_) return false;
      // A piece of the text that is the file's own bytes in their own
      // place (the lines a run left as they were) needs no comparing.
      const char* const at = mapped_.data() + offset_;
      offset_ += bytes.size();
      return bytes.data() == at || std::memcmp(bytes.data(), at, bytes.size()) == 0;
    }
    while (!bytes.empty()) {
      if (used_ == held_) {
        offset_ += held_;
        held_ = ini_.ReadAt(chunk_.get(), kChunk, offset_);
        used_ = 0;
        if (held_ == 0) return false;  // the text is longer than the file
      }
      const std::size_t n = std::min(bytes.size(), held_ - used_);
      if (std::memcmp(bytes.data(), chunk_.get() + used_, n) != 0) return false;
      used_ += n;
      bytes.remove_prefix(n);
    }
    return true;
  }

  // Once the whole text was taken and found alike: whether the file has no
  // more bytes after it.
  bool FileEndsHere() const {
    if (!mapped_.empty()) return offset_ == mapped_.size() && ini_.Size() == mapped_.size();
    return ini_.ReadAt(chunk_.get(), 1, offset_ + used_) == 0;
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  const host::InputFile& ini_;
  std::string_view mapped_;
  std::unique_ptr<char[]> chunk_{new char[kChunk]};
  std::uint64_t offset_ = 0;  // mapped: of the next byte; read: of the chunk in the file
  std::size_t held_ = 0;      // bytes in the chunk
  std::size_t used_ = 0;      // of them already compared
};

}  // namespace

bool SameAsFile(const RunState& s, const host::InputFile& ini) {
  FileComparison file(ini, s.IniMapped);
  // The first byte that differs settles it: the rest of the text is not
  // made at all.
  const bool alike = IsUtf16(s.IniEncoding)
                         ? file.Take(EncodedIniText(s))
                         : ForEachJoinedPiece(s, [&file](std::string_view bytes) {
                             return file.Take(bytes);
                           });
  return alike && file.FileEndsHere();
}

void WriteIniFile(const RunState& s, const host::InputFile& source) {
  try {
    WithNewText(s, [&s, &source](const std::function<void(const host::ByteSink&)>& produce) {
      host::ReplaceFileContents(source, WriteOptions(s),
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

void CheckMissingIniFileWritable(const RunState& s) {
  (void)host::MissingFileCanBeMade(s.IniFilePath, WriteOptions(s));
}

bool NewTextIsEmpty(const RunState& s) {
  bool empty = true;
  WriteIniLines(s, [&empty](std::string_view bytes) { empty = empty && bytes.empty(); });
  return empty;
}

void CheckIniFileWritable(const RunState& s, const host::InputFile& ini) {
  try {
    host::CheckWritable(ini, WriteOptions(s));
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = s.IniFilePath;
    throw;
  }
}

}  // namespace zoruzi
