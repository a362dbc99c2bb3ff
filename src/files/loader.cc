#include "files/loader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
int LoadText(RunState& s, const ChunkReader& read, const TextFileRules& rules) {
  int lines = 0;
  int first_error = 0;
  LineCutter cutter(s.CurrentLine, [&](std::string_view line, bool too_long) {
    ++lines;
    if (lines > rules.limit || first_error != 0) return;
    first_error = too_long ? kOutOfStringSpace : rules.store(lines, line);
  });
  // A Ctrl-Z ends the reading: nothing after it is read. So does the first
  // line over the limit, once the chunk that holds it is cut.
  std::size_t capacity = kFirstChunk;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  while (!cutter.Ended() && lines <= rules.limit) {
    const std::size_t got = read(buffer.get(), capacity);
    if (got == 0) break;
    cutter.Feed(std::string_view(buffer.get(), got));
    // The cutter keeps nothing of the chunk after Feed, so the buffer may go.
    if (got == capacity && capacity < kLargestChunk) {
      capacity = kLargestChunk;
      buffer.reset(new char[capacity]);
    }
  }
  cutter.Finish();
  if (lines > rules.limit) {
    s.LimitError = rules.limit_error;
    throw LimitExceeded{};
  }
  if (first_error != 0) throw RunTimeError{first_error, std::string()};
  return lines;
}

}  // namespace

void LoadIniText(RunState& s, const ChunkReader& read) {
  s.IniCount = 0;
  const TextFileRules rules{s.IniLimit, 1, [&s](int slot, std::string_view line) {
                              PutLine(s.IniLines, slot, s.IniTexts.Store(TrimSpaces(line)));
                              return 0;
                            }};
  try {
    s.RecordsRead = LoadText(s, read, rules);
  } catch (const LimitExceeded&) {
    s.IniCount = s.IniLimit + 1;
    throw;
  }
  s.IniCount = s.RecordsRead + 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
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
  try {
    s.PatternCount = LoadText(s, read, rules) + 1;
  } catch (const LimitExceeded&) {
    s.PatternCount = s.PatternLimit + 1;
    throw;
  }
  PutLine(s.PatternLines, s.PatternCount, std::string(s.EofSentinel));
}

host::InputFile LoadFiles(RunState& s, const std::vector<std::string>& environment) {
  host::InputFile ini = host::InputFile::Open(s.IniFilePath, host::InputFile::Kind::kIniFile);
  LoadIniText(s, [&ini](char* buffer, std::size_t capacity) { return ini.Read(buffer, capacity); });
  ini.FinishReading();
  TakeEnvSnapshot(s, environment);
  host::InputFile pattern = host::InputFile::Open(s.PatternFilePath, host::InputFile::Kind::kAny);
  LoadPatternText(
      s, [&pattern](char* buffer, std::size_t capacity) { return pattern.Read(buffer, capacity); });
  return ini;
}

}  // namespace zoruzi
