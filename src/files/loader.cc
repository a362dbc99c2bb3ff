#include "files/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "files/encoding.h"
#include "files/env_reference.h"
#include "files/line_reader.h"
#include "files/nul_check.h"
#include "files/plain_loader.h"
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

// Once a file is over its limit, its lines are only counted, so that the
// reason can give the true figure; past this many bytes read in all the
// counting stops, so that an endless pipe or a huge file cannot keep the
// run (or the INI file's lock) for long. That is more than 1201 lines of
// 32,767 bytes, so a file over its limit by a few lines is counted whole.
constexpr std::uint64_t kCountingBytes = std::uint64_t{64} << 20;

// How much of a pattern file is read ahead to choose its line ends: more
// than 100 lines of the longest length. A lone carriage return after that
// comes too late to choose the DOS rules, but such a file is refused (over
// its limit, or a line too long) by either rule.
constexpr std::size_t kPatternLookAhead = std::size_t{4} << 20;

// How loading one of the two files differs from loading the other.
struct TextFileRules {
  int limit;        // the most lines the file may have
  int limit_error;  // LimitError when it has more: 1 the INI file, 2 the pattern
  LineEnds ends;    // what ends its lines
  // Stores the line (its text not yet trimmed) in `slot` and returns true;
  // or returns false and sets `error` to the run-time error the line raises.
  std::function<bool(int slot, const CutLine& line, RunTimeError& error)> store;
  // Adds the line feed of a CR LF that came in the chunk after its CR to the
  // line in `slot`, stored before; none for a file whose bytes are not kept.
  std::function<void(int slot, std::string_view line_feed)> end_grew;
  // The verbs' reading (see LineCutter::KeepEveryByte): lines of any length,
  // and the bytes from a Ctrl-Z that ends the file on kept here; null for a
  // pattern run's.
  std::string* tail = nullptr;
};

// Reads a file once and stores its lines, counting them up to one past the
// limit: a line is stored only while the count is within the limit and no
// earlier line failed. So the outcome is that of counting the file first and
// loading it after: the limit report wins over a bad line, and the first bad
// line wins over the ones after it. Past the limit the lines are counted on,
// up to kCountingBytes read in all. Returns the number of lines stored; sets
// `encoding` to the file's.
//
// The bytes are decoded before they are cut, so the rules and the limits
// apply to the text. A file that is not valid UTF-16 fails as a bad line
// would, in the line that holds the flaw (past the last line when the flaw
// is the file's odd last byte): the limit report and earlier bad lines win
// over it, and a flaw after a Ctrl-Z is no part of the file.
int LoadText(RunState& s, const std::function<std::string_view()>& next_chunk,
             const TextFileRules& rules, TextEncoding& encoding) {
  int lines = 0;
  RunTimeError first_error;
  RunTimeError failure;  // what rules.store sets when a line fails
  RunTimeError flaw;  // the first flaw of the UTF-16, in line flaw.Line
  LineCutter cutter(
      s.CurrentLine,
      [&](const CutLine& line) {
        ++lines;
        if (lines > rules.limit || first_error.Number != 0) return;
        if (lines == flaw.Line) {
          first_error = flaw;
        } else if (line.TooLong) {
          first_error =
              RunTimeError{kOutOfStringSpace, std::string(), "longer than 32,767 bytes", lines};
        } else if (!rules.store(lines, line, failure)) {
          // A line that loads makes no error at all: its texts would cost
          // more than the line.
          first_error = std::move(failure);
          first_error.Line = lines;
        }
      },
      rules.ends, [&](std::string_view line_feed) {
        // Only a line that was stored, and with no failure after it, is
        // written back at all.
        if (rules.end_grew && lines <= rules.limit && first_error.Number == 0) {
          rules.end_grew(lines, line_feed);
        }
      });
  if (rules.tail != nullptr) {
    cutter.KeepEveryByte([&rules](std::string_view rest) { rules.tail->append(rest); });
  }
  TextDecoder decoder([&cutter](std::string_view text) { cutter.Feed(text); },
                      [&](const std::string& reason) {
                        if (cutter.Ended()) return;
                        flaw = RunTimeError{kIllegalFunctionCall, std::string(), reason, lines + 1};
                      });
  // A Ctrl-Z ends the reading: nothing after it is read, unless it is kept.
  // So does the first line over the limit, once it is counted as far as
  // kCountingBytes allow.
  std::uint64_t total = 0;
  bool whole = true;
  while (!cutter.Ended() || rules.tail != nullptr) {
    if (lines > rules.limit && total >= kCountingBytes) {
      whole = false;
      break;
    }
    const std::string_view chunk = next_chunk();
    if (chunk.empty()) break;
    total += chunk.size();
    decoder.Feed(chunk);
  }
  if (whole) {
    // Only the whole file can be found to end short of a unit.
    if (!cutter.Ended() || rules.tail != nullptr) decoder.Finish();
    cutter.Finish();
  }
  encoding = decoder.Encoding();
  if (lines > rules.limit) {
    s.LimitError = rules.limit_error;
    throw LimitExceeded{lines, whole};
  }
  if (first_error.Number == 0 && flaw.Number != 0) {
    // The flaw lies past the last line: the file's odd last byte, or a lone
    // surrogate that was all of its last line.
    first_error = flaw;
    first_error.Line = 0;
  }
  if (first_error.Number != 0) throw first_error;
  return lines;
}

// Hands out the chunks of a file read through `read`, in one buffer that
// each chunk reuses: neither the decoder nor the cutter keeps anything of a
// chunk after Feed. Chunks read ahead (`ahead`) come first, each freed once
// the next is asked for, so that the lines made of them and the bytes they
// are made of are not both held whole.
class BufferedChunks {
 public:
  explicit BufferedChunks(const ChunkReader& read, std::vector<std::string> ahead = {},
                          bool at_end = false)
      : read_(read), ahead_(std::move(ahead)), at_end_(at_end) {}

  std::string_view Next() {
    if (given_ > 0 && given_ <= ahead_.size()) std::string().swap(ahead_[given_ - 1]);
    if (given_ < ahead_.size()) return ahead_[given_++];
    given_ = ahead_.size() + 1;
    // Once the end was seen it is not asked for again: a terminal would
    // wait for a second end of input.
    if (at_end_) return {};
    if (last_ == capacity_ && capacity_ < kLargestChunk) {
      capacity_ = kLargestChunk;
      buffer_.reset(new char[capacity_]);
    }
    last_ = read_(buffer_.get(), capacity_);
    at_end_ = last_ == 0;
    return {buffer_.get(), last_};
  }

 private:
  const ChunkReader& read_;
  std::vector<std::string> ahead_;
  std::size_t given_ = 0;  // chunks of ahead_ handed out
  bool at_end_;
  std::size_t capacity_ = kFirstChunk;
  std::unique_ptr<char[]> buffer_{new char[kFirstChunk]};
  std::size_t last_ = 0;
};

// Makes the bytes a line was read as, and its text, stay put for the run:
// the bytes are kept in place when they lie within `stays` (the mapped
// file), else copied. Its text, when it lies within them (a line without a
// NUL), is then a view into the kept bytes, not a second copy.
IniLineEntry KeptLine(RunState& s, std::string_view text, std::string_view bytes,
                      std::string_view stays) {
  const bool inside = !stays.empty() && bytes.data() >= stays.data() &&
                      bytes.data() + bytes.size() <= stays.data() + stays.size();
  const std::string_view kept = inside ? s.IniTexts.Keep(bytes) : s.IniTexts.Store(bytes);
  const bool within =
      text.data() >= bytes.data() && text.data() + text.size() <= bytes.data() + bytes.size();
  // A line put together from pieces has its text and its bytes in two
  // buffers; without a NUL the one begins the other all the same.
  const std::size_t at = within ? static_cast<std::size_t>(text.data() - bytes.data()) : 0;
  if (!within && !bytes.starts_with(text)) {
    return {s.IniTexts.Store(TrimSpaces(text)), kept, s.IniTexts};
  }
  return {s.IniTexts.Keep(TrimSpaces(kept.substr(at, text.size()))), kept, s.IniTexts};
}

// A file read by LF is no DOS file: the DOS limit holds for it only when the
// option gave it.
void RaiseLimitOfLfFile(LineEnds ends, bool given, int& limit) {
  if (ends == LineEnds::kLineFeed && !given) limit = kLfFileLineLimit;
}

// The rules of the INI file; the bytes of a loaded line that lie within
// `stays`, which stays put for the run, are kept there, and others copied.
TextFileRules IniRules(RunState& s, std::string_view stays) {
  return {s.IniLimit, 1, s.IniLineEnds,
          [&s, stays](int slot, const CutLine& line, RunTimeError&) {
            PutLine(s.IniLines, slot, KeptLine(s, line.Text, line.Bytes, stays));
            if (s.IniLineEnds == LineEnds::kLineFeed) {
              if (line.Bytes.ends_with("\r\n")) {
                ++s.IniCrLfLines;
              } else if (line.Bytes.ends_with('\n')) {
                ++s.IniLfLines;
              }
            }
            return true;
          },
          [&s](int slot, std::string_view line_feed) {
            // Once a chunk at most: the line's bytes are copied again, whole.
            // Its text stays where it is, which stays put as well.
            IniLineEntry& entry = IniLine(s, slot);
            entry = IniLineEntry(entry.Text(),
                                 s.IniTexts.Store(std::string(entry.Bytes()).append(line_feed)),
                                 s.IniTexts);
          },
          s.KeyVerb ? &s.IniTail : nullptr};
}

void LoadIni(RunState& s, const std::function<std::string_view()>& next_chunk,
             const TextFileRules& rules) {
  s.IniCount = 0;
  s.IniCrLfLines = 0;
  s.IniLfLines = 0;
  s.IniTail.clear();
  // A file read by LF is no DOS file: each line that no directive changes
  // is written back as it was read.
  if (s.IniLineEnds == LineEnds::kLineFeed) s.WriteKeptBytes = true;
  try {
    s.RecordsRead = LoadText(s, next_chunk, rules, s.IniEncoding);
  } catch (const LimitExceeded&) {
    s.IniCount = s.IniLimit + 1;
    throw;
  }
  // Read by LF, a Ctrl-Z is a byte of its line; one that begins the last
  // line is the end-of-file mark an editor put after the text, which the
  // verbs keep last, as the DOS rules' Ctrl-Z.
  if (s.KeyVerb && s.IniLineEnds == LineEnds::kLineFeed && s.RecordsRead > 0 &&
      IniLine(s, s.RecordsRead).Bytes().starts_with('\x1a')) {
    s.IniTail = std::string(IniLine(s, s.RecordsRead).Bytes());
    s.RecordsRead -= 1;
  }
  s.IniCount = s.RecordsRead + 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
}

// Why ExpandEnvReference refused `line` (a line holding a "%").
std::string ReferenceCause(std::string_view line) {
  const std::size_t start = ReferenceStart(line);
  const std::size_t end = line.find('%', start + 1);
  if (end == std::string_view::npos) return "a lone % (no second % closes the name)";
  return "the value of %" + std::string(line.substr(start + 1, end - start - 1)) +
         "% holds a line end or a Ctrl-Z, which would break the line";
}

// Looks for the line ends in the text of the bytes fed: a UTF-16 file is
// decoded for them as it is for its lines (its flaws are found when it is
// loaded).
class DecodedLineEndScan {
 public:
  void Feed(std::string_view bytes) { decoder_.Feed(bytes); }
  bool Settled() const { return scan_.Settled(); }
  LineEnds Ends() {
    decoder_.Finish();
    return scan_.Ends();
  }

 private:
  LineEndScan scan_;
  TextDecoder decoder_{[this](std::string_view text) { scan_.Look(text); },
                       [](const std::string&) {}};
};

}  // namespace

LineEnds ScanLineEnds(const ChunkReader& read) {
  DecodedLineEndScan scan;
  std::unique_ptr<char[]> buffer(new char[kFirstChunk]);
  while (!scan.Settled()) {
    const std::size_t got = read(buffer.get(), kFirstChunk);
    if (got == 0) break;
    scan.Feed(std::string_view(buffer.get(), got));
  }
  return scan.Ends();
}

void LoadIniText(RunState& s, const ChunkReader& read) {
  RaiseLimitOfLfFile(s.IniLineEnds, s.IniLimitGiven, s.IniLimit);
  BufferedChunks chunks(read);
  LoadIni(
      s, [&chunks] { return chunks.Next(); },
      IniRules(s, std::string_view()));  // read in chunks: every line is copied
}

void LoadIniBytes(RunState& s, std::string_view bytes) {
  RaiseLimitOfLfFile(s.IniLineEnds, s.IniLimitGiven, s.IniLimit);
  s.IniCrLfLines = 0;
  s.IniLfLines = 0;
  s.IniTail.clear();  // the one-pass way takes no file holding a Ctrl-Z
  if (s.FastLoading && LoadPlainIniBytes(s, bytes)) return;
  // The bytes make one chunk, so a line is a view into them unless the
  // cutter put it together in its buffer (a line that lost a NUL, or a last
  // line that the end of the data ends) or it is decoded text (every line
  // of a UTF-16 file). Those are stored.
  const std::string_view stays = bytes;
  LoadIni(
      s, [&bytes] { return std::exchange(bytes, std::string_view()); }, IniRules(s, stays));
}

void TakeEnvSnapshot(RunState& s, const std::vector<std::string>& environment) {
  const int last = std::max(kEnvSnapshotStrings, static_cast<int>(environment.size()));
  for (int i = 1; i <= last; ++i) {
    const auto n = static_cast<std::size_t>(i);
    PutLine(s.EnvSnapshot, i, n <= environment.size() ? environment[n - 1] : std::string());
  }
}

namespace {

// A pattern line whose %NAME% value holds a line feed, found while the
// pattern is loaded before the INI file: whether that breaks the line
// depends on the INI file's line ends, known only once it is loaded.
struct LineFeedValue {
  int line = 0;  // the first such line; 0 for none
  std::string cause;
};

// LoadPatternText; with `deferred`, a value's line feed is let through and
// noted there instead of refused, for the caller to judge once the INI
// file's line ends are known.
void LoadPattern(RunState& s, const ChunkReader& read, LineFeedValue* deferred) {
  s.PatternCount = 0;
  // The pattern may come from a pipe, which cannot be read twice: what is
  // read while its line ends are chosen is kept and cut first. A pattern
  // of CR LF lines is read whole for it, as a lone LF may come last.
  std::vector<std::string> ahead;
  std::size_t ahead_bytes = 0;
  DecodedLineEndScan scan;
  bool at_end = false;
  // Each chunk keeps only the bytes read: a small pattern then costs no
  // filling and no touching of a whole chunk's room.
  const std::unique_ptr<char[]> buffer(new char[kFirstChunk]);
  while (!scan.Settled() && ahead_bytes < kPatternLookAhead) {
    const std::size_t got = read(buffer.get(), kFirstChunk);
    if (got == 0) {
      at_end = true;
      break;
    }
    const std::string& chunk = ahead.emplace_back(buffer.get(), got);
    ahead_bytes += chunk.size();
    scan.Feed(chunk);
  }
  const LineEnds ends = scan.Ends();
  RaiseLimitOfLfFile(ends, s.PatternLimitGiven, s.PatternLimit);
  const TextFileRules rules{
      s.PatternLimit, 2, ends,
      [&s, deferred](int slot, const CutLine& cut, RunTimeError& failure) {
        // A line without a reference fits as cut (a longer one failed
        // before) and is stored straight from the cutter.
        if (cut.Text.find('%') == std::string_view::npos) {
          PutLine(s.PatternLines, slot, std::string(TrimSpaces(cut.Text)));
          return true;
        }
        // The reference is replaced in the line as read, its leading spaces
        // counted, and the line trimmed only after. (The line may be a view
        // of CurrentLine itself, hence the copy made first.)
        s.CurrentLine = std::string(cut.Text);
        const auto feeds = [&s] {
          return std::count(s.CurrentLine.begin(), s.CurrentLine.end(), '\n');
        };
        const auto feeds_before = feeds();
        const std::string cause = ReferenceCause(s.CurrentLine);
        if (const int error = ExpandEnvReference(s, slot); error != 0) {
          failure = RunTimeError{error, std::string(), cause};
          return false;
        }
        if (deferred != nullptr && deferred->line == 0 && feeds() > feeds_before) {
          deferred->line = slot;
          deferred->cause = cause;
        }
        if (s.CurrentLine.size() > kMaxTextLength) {
          failure = RunTimeError{kOutOfStringSpace, std::string(),
                                 "longer than 32,767 bytes once %NAME% is replaced"};
          return false;
        }
        PutLine(s.PatternLines, slot, std::string(TrimSpaces(s.CurrentLine)));
        return true;
      },
      // A pattern line's bytes as read are not kept: only its text is used.
      nullptr};
  // A pattern read whole while its line ends were chosen is cut in one
  // pass when it is a plain one.
  if (s.FastLoading && at_end && LoadPlainPattern(s, ahead, ends)) return;
  BufferedChunks chunks(read, std::move(ahead), at_end);
  // The pattern's encoding matters only while it is read: its lines are
  // text like the INI file's, whatever bytes held them.
  TextEncoding encoding = TextEncoding::kBytes;
  try {
    s.PatternCount = LoadText(
                         s, [&chunks] { return chunks.Next(); }, rules, encoding) +
                     1;
  } catch (const LimitExceeded&) {
    s.PatternCount = s.PatternLimit + 1;
    throw;
  }
  PutLine(s.PatternLines, s.PatternCount, std::string(s.EofSentinel));
}

}  // namespace

void LoadPatternText(RunState& s, const ChunkReader& read) { LoadPattern(s, read, nullptr); }

namespace {

// Runs `load`, naming `path` in a failure that does not name its file yet;
// `role` says which file an empty name was meant for.
template <typename Load>
auto ConcerningFile(const std::string& path, const char* role, Load&& load) {
  try {
    return load();
  } catch (RunTimeError& error) {
    if (error.FileName.empty()) error.FileName = path;
    if (path.empty()) error.Cause = std::string("the ") + role + "'s name is empty";
    throw;
  }
}

// Reads the pattern file (the standard input when it is named "-") into
// PatternLines.
void LoadPatternFile(RunState& s, const std::string& name, LineFeedValue& deferred) {
  const bool from_input = s.PatternFilePath == kStandardInputName;
  ConcerningFile(name, "pattern file", [&] {
    host::InputFile pattern =
        from_input ? host::InputFile::StandardInput()
                   : host::InputFile::Open(s.PatternFilePath, host::InputFile::Kind::kAny);
    // Any line feed is let through now (the INI file's line ends are not
    // known yet) and judged once they are.
    s.IniLineEnds = LineEnds::kCarriageReturn;
    LoadPattern(
        s, [&pattern](char* buffer, std::size_t capacity) { return pattern.Read(buffer, capacity); },
        &deferred);
    return 0;
  });
}

// Loads the INI file's text read in chunks: `from_start()` reads it from its
// first byte, for each look at all of it before it is cut (a verb's NULs,
// the line ends), and `read` reads it once more, to load it.
template <typename FromStart, typename Read>
void LoadIniInChunks(RunState& s, const FromStart& from_start, const Read& read) {
  if (s.KeyVerb) RefuseNul(from_start());
  s.IniLineEnds = ScanLineEnds(from_start());
  LoadIniText(s, read);
}

}  // namespace

host::InputFile LoadIniFile(RunState& s) {
  return ConcerningFile(s.IniFilePath, "INI file", [&s] {
    host::InputFile file =
        host::InputFile::Open(s.IniFilePath, host::InputFile::Kind::kIniFile, s.LockTimeoutSeconds);
    // A file of a size that the limits allow is mapped and its lines kept
    // where they lie: no copy, and no memory of the run's own to fill. A
    // larger one (it fails at its limit, or holds lines padded with NULs) is
    // read in chunks, so that memory stays bounded whatever its size. Either
    // way the file stays locked, so its line ends can be chosen from all of
    // it before it is cut.
    s.IniMapped = std::string_view();
    if (const std::string_view bytes = file.MapWhole(kMostMappedBytes); !bytes.empty()) {
      s.IniMapped = bytes;
      if (s.KeyVerb) RefuseNul(bytes);
      // A plain or UTF-8 file's text is its bytes, looked at whole (its mark
      // holds no line end); a UTF-16 file's is decoded for it piece by piece.
      if (IsUtf16(EncodingOfFile(bytes))) {
        DecodedLineEndScan scan;
        for (std::string_view rest = bytes; !rest.empty() && !scan.Settled();) {
          const std::string_view piece = rest.substr(0, kFirstChunk);
          scan.Feed(piece);
          rest.remove_prefix(piece.size());
        }
        s.IniLineEnds = scan.Ends();
      } else {
        s.IniLineEnds = LineEndsOfWholeText(bytes);
      }
      try {
        LoadIniBytes(s, bytes);
      } catch (...) {
        // A file cut short while it was loaded reads as zeros, which may run
        // lines together into one too long: the cut is what to report.
        file.ThrowIfMappingCutShort();
        throw;
      }
    } else {
      const auto from_start = [&file] {
        return [&file, offset = std::uint64_t{0}](char* buffer, std::size_t capacity) mutable {
          const std::size_t got = file.ReadAt(buffer, capacity, offset);
          offset += got;
          return got;
        };
      };
      LoadIniInChunks(s, from_start, [&file](char* buffer, std::size_t capacity) {
        return file.Read(buffer, capacity);
      });
    }
    return file;
  });
}

void LoadMissingIniFile(RunState& s) {
  ConcerningFile(s.IniFilePath, "INI file", [&s] {
    s.IniMapped = std::string_view();
    const auto nothing = [](char* /*buffer*/, std::size_t /*capacity*/) { return std::size_t{0}; };
    LoadIniInChunks(s, [&nothing] { return nothing; }, nothing);
    return 0;
  });
}

void LoadFragment(RunState& s, const std::string& path, std::string& bytes) {
  const bool from_input = path == kStandardInputName;
  ConcerningFile(from_input ? "standard input" : path, "fragment", [&] {
    host::InputFile file = from_input ? host::InputFile::StandardInput()
                                      : host::InputFile::Open(path, host::InputFile::Kind::kAny);
    // Read whole first, as a pipe cannot be read twice: its line ends are
    // chosen from all of it, as the INI file's are.
    bytes.clear();
    while (bytes.size() <= kMostMappedBytes) {
      const std::size_t at = bytes.size();
      bytes.resize(at + kFirstChunk);
      const std::size_t got = file.Read(bytes.data() + at, kFirstChunk);
      bytes.resize(at + got);
      if (got == 0) break;
    }
    if (bytes.size() > kMostMappedBytes) {
      // Held whole as one text, as no line is: the text is too long.
      throw RunTimeError{kOutOfStringSpace, std::string(),
                         "a fragment larger than 48 MiB, the most one may be"};
    }
    // A fragment is read as the verbs read their file.
    s.KeyVerb = true;
    RefuseNul(bytes);
    DecodedLineEndScan scan;
    scan.Feed(bytes);
    s.IniLineEnds = scan.Ends();
    LoadIniBytes(s, bytes);
    return 0;
  });
}

host::InputFile LoadFiles(RunState& s, const std::vector<std::string>& environment) {
  // The pattern is read whole before the INI file is even opened: a pattern
  // that comes slowly (a pipe, a FIFO that no one writes yet) then cannot
  // keep the INI file locked. Its failure waits until the INI file is
  // loaded, so that a failure of the INI file still comes first, as it
  // always has.
  TakeEnvSnapshot(s, environment);
  const std::string pattern_name =
      s.PatternFilePath == kStandardInputName ? "standard input" : s.PatternFilePath;
  std::exception_ptr pattern_failure;
  bool over_limit = false;
  LineFeedValue line_feed;
  try {
    LoadPatternFile(s, pattern_name, line_feed);
  } catch (const RunTimeError&) {
    pattern_failure = std::current_exception();
  } catch (const LimitExceeded&) {
    pattern_failure = std::current_exception();
    over_limit = true;
  }
  host::InputFile ini = LoadIniFile(s);
  // A value's line feed breaks a line of an INI file read by LF: that line
  // fails as it would have while it was loaded: it comes before any line
  // that failed (no line is stored after a failure), and only the limit
  // report wins over it.
  if (line_feed.line != 0 && s.IniLineEnds == LineEnds::kLineFeed && !over_limit) {
    throw RunTimeError{kIllegalFunctionCall, pattern_name, line_feed.cause, line_feed.line};
  }
  if (pattern_failure) std::rethrow_exception(pattern_failure);
  return ini;
}

}  // namespace zoruzi
