#include "files/loader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "files/env_reference.h"
#include "files/line_reader.h"
#include "files/text.h"

namespace zoruzi {

namespace {

// Reading starts with a small buffer, so that a small file costs little, and
// moves to a large one once a read fills the buffer: few lines of a large
// file then span two chunks (those are put together in a buffer; the rest
// are stored straight from the chunk).
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

// The largest INI file that is mapped rather than read: a full file of the
// longest lines, with room to spare for line ends and spaces.
constexpr std::size_t kMostMappedBytes = std::size_t{48} << 20;

// How loading one of the two files differs from loading the other.
struct TextFileRules {
  int limit;        // the most lines the file may have
  int limit_error;  // LimitError when it has more: 1 the INI file, 2 the pattern
  // Stores the line (not yet trimmed) in `slot`; returns 0, or the number of
  // the run-time error the line raises.
  std::function<int(int slot, std::string_view line)> store;
};

// Reads a file once and stores its lines, counting them up to one past the
// limit: a line is stored only while the count is within the limit and no
// earlier line failed. So the outcome is that of counting the file first and
// loading it after: the limit report wins over a bad line, and the first bad
// line wins over the ones after it. Reading stops at the first line over the
// limit, so an endless file (a pipe) cannot keep the run, or the INI file's
// lock, forever. Returns the number of lines stored.
int LoadText(RunState& s, const std::function<std::string_view()>& next_chunk,
             const TextFileRules& rules) {
  int lines = 0;
  int first_error = 0;
  LineCutter cutter(s.CurrentLine, [&](std::string_view line, bool too_long) {
    ++lines;
    if (lines > rules.limit || first_error != 0) return;
    first_error = too_long ? kOutOfStringSpace : rules.store(lines, line);
  });
  // A Ctrl-Z ends the reading: nothing after it is read. So does the first
  // line over the limit, once the chunk that holds it is cut.
  while (!cutter.Ended() && lines <= rules.limit) {
    const std::string_view chunk = next_chunk();
    if (chunk.empty()) break;
    cutter.Feed(chunk);
  }
  cutter.Finish();
  if (lines > rules.limit) {
    s.LimitError = rules.limit_error;
    throw LimitExceeded{};
  }
  if (first_error != 0) throw RunTimeError{first_error, std::string()};
  return lines;
}

// Hands out the chunks of a file read through `read`, in one buffer that
// each chunk reuses: the cutter keeps nothing of a chunk after Feed.
class BufferedChunks {
 public:
  explicit BufferedChunks(const ChunkReader& read) : read_(read) {}

  std::string_view Next() {
    if (last_ == capacity_ && capacity_ < kLargestChunk) {
      capacity_ = kLargestChunk;
      buffer_.reset(new char[capacity_]);
    }
    last_ = read_(buffer_.get(), capacity_);
    return {buffer_.get(), last_};
  }

 private:
  const ChunkReader& read_;
  std::size_t capacity_ = kFirstChunk;
  std::unique_ptr<char[]> buffer_{new char[kFirstChunk]};
  std::size_t last_ = 0;
};

// The rules of the INI file; `keep` makes a loaded line's text stay put.
TextFileRules IniRules(RunState& s, std::function<std::string_view(std::string_view)> keep) {
  return {s.IniLimit, 1, [&s, keep = std::move(keep)](int slot, std::string_view line) {
            PutLine(s.IniLines, slot, keep(TrimSpaces(line)));
            return 0;
          }};
}

void LoadIni(RunState& s, const std::function<std::string_view()>& next_chunk,
             const TextFileRules& rules) {
  s.IniCount = 0;
  try {
    s.RecordsRead = LoadText(s, next_chunk, rules);
  } catch (const LimitExceeded&) {
    s.IniCount = s.IniLimit + 1;
    throw;
  }
  s.IniCount = s.RecordsRead + 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
}

}  // namespace

void LoadIniText(RunState& s, const ChunkReader& read) {
  BufferedChunks chunks(read);
  LoadIni(s, [&chunks] { return chunks.Next(); },
          IniRules(s, [&s](std::string_view text) { return s.IniTexts.Store(text); }));
}

void LoadIniBytes(RunState& s, std::string_view bytes) {
  // The bytes make one chunk, so a line is a view into them unless the
  // cutter put it together in its buffer: a line that lost a NUL, or a last
  // line that the end of the data ends.
  const char* const first = bytes.data();
  const char* const end = first + bytes.size();
  LoadIni(s, [&bytes] { return std::exchange(bytes, std::string_view()); },
          IniRules(s, [&s, first, end](std::string_view text) {
            const bool inside = text.data() >= first && text.data() + text.size() <= end;
            return inside ? s.IniTexts.Keep(text) : s.IniTexts.Store(text);
          }));
}

void TakeEnvSnapshot(RunState& s, const std::vector<std::string>& environment) {
  for (int i = 1; i <= s.PatternLimit; ++i) {
    const auto n = static_cast<std::size_t>(i);
    PutLine(s.EnvSnapshot, i, n <= environment.size() ? environment[n - 1] : std::string());
  }
}

void LoadPatternText(RunState& s, const ChunkReader& read) {
  s.PatternCount = 0;
  const TextFileRules rules{s.PatternLimit, 2, [&s](int slot, std::string_view line) {
                              // The reference is replaced in the line as read, its
                              // leading spaces counted, and the line trimmed only after.
                              // (The line may be a view of CurrentLine itself, hence the
                              // copy made first.)
                              s.CurrentLine = std::string(line);
                              if (s.CurrentLine.find('%') != std::string::npos) {
                                if (const int error = ExpandEnvReference(s); error != 0) {
                                  return error;
                                }
                              }
                              if (s.CurrentLine.size() > kMaxTextLength) return kOutOfStringSpace;
                              PutLine(s.PatternLines, slot, std::string(TrimSpaces(s.CurrentLine)));
                              return 0;
                            }};
  BufferedChunks chunks(read);
  try {
    s.PatternCount = LoadText(s, [&chunks] { return chunks.Next(); }, rules) + 1;
  } catch (const LimitExceeded&) {
    s.PatternCount = s.PatternLimit + 1;
    throw;
  }
  PutLine(s.PatternLines, s.PatternCount, std::string(s.EofSentinel));
}

host::InputFile LoadFiles(RunState& s, const std::vector<std::string>& environment) {
  host::InputFile ini = host::InputFile::Open(s.IniFilePath, host::InputFile::Kind::kIniFile);
  // A file of a size that the limits allow is mapped and its lines kept
  // where they lie: no copy, and no memory of the run's own to fill. A
  // larger one (it fails at its limit, or holds lines padded with NULs) is
  // read in chunks, so that memory stays bounded whatever its size.
  if (const std::string_view bytes = ini.MapWhole(kMostMappedBytes); !bytes.empty()) {
    try {
      LoadIniBytes(s, bytes);
    } catch (...) {
      // A file cut short while it was loaded reads as zeros, which may run
      // lines together into one too long: the cut is what to report.
      ini.ThrowIfMappingCutShort();
      throw;
    }
  } else {
    LoadIniText(s,
                [&ini](char* buffer, std::size_t capacity) { return ini.Read(buffer, capacity); });
  }
  ini.FinishReading();
  TakeEnvSnapshot(s, environment);
  host::InputFile pattern = host::InputFile::Open(s.PatternFilePath, host::InputFile::Kind::kAny);
  LoadPatternText(
      s, [&pattern](char* buffer, std::size_t capacity) { return pattern.Read(buffer, capacity); });
  return ini;
}

}  // namespace zoruzi
