#include "files/loader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/env_reference.h"
#include "files/line_reader.h"

namespace zoruzi {

namespace {

// Reading starts with a small buffer, so that a small file costs little, and
// moves to a large one once a read fills the buffer: few lines of a large
// file then span two chunks (those are put together in a buffer; the rest
// are stored straight from the chunk).
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

// Reads the whole file through a LineCutter. A Ctrl-Z ends the reading:
// nothing after it is read.
void CutFile(const ChunkReader& read, LineCutter& cutter) {
  std::size_t capacity = kFirstChunk;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  while (!cutter.Ended()) {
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
}

}  // namespace

// The file is read once, and every line is counted; a line is stored only
// while the count is within the limit and no earlier line failed. So the
// outcome is that of counting the whole file first and loading it after:
// the limit report wins over a bad line, and the first bad line wins over
// the ones after it.
void LoadIniText(RunState& s, const ChunkReader& read) {
  std::uint64_t lines = 0;
  int first_error = 0;
  s.IniCount = 0;
  LineCutter cutter(s.CurrentLine, [&](std::string_view line, bool too_long) {
    ++lines;
    if (lines > static_cast<std::uint64_t>(s.IniLimit) || first_error != 0) return;
    if (too_long) {
      first_error = kOutOfStringSpace;
      return;
    }
    s.IniCount = static_cast<int>(lines);
    PutLine(s.IniLines, s.IniCount, s.IniTexts.Store(TrimSpaces(line)));
  });
  CutFile(read, cutter);
  if (lines > static_cast<std::uint64_t>(s.IniLimit)) {
    s.IniCount = s.IniLimit + 1;
    s.LimitError = 1;
    throw LimitExceeded{};
  }
  if (first_error != 0) throw RunTimeError{first_error, std::string()};
  s.RecordsRead = s.IniCount;
  s.IniCount += 1;
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
}

void TakeEnvSnapshot(RunState& s, const std::vector<std::string>& environment) {
  for (int i = 1; i <= s.PatternLimit; ++i) {
    const auto n = static_cast<std::size_t>(i);
    PutLine(s.EnvSnapshot, i, n <= environment.size() ? environment[n - 1] : std::string());
  }
}

void LoadPatternText(RunState& s, const ChunkReader& read) {
  std::uint64_t lines = 0;
  int first_error = 0;
  s.PatternCount = 0;
  LineCutter cutter(s.CurrentLine, [&](std::string_view line, bool too_long) {
    ++lines;
    if (lines > static_cast<std::uint64_t>(s.PatternLimit) || first_error != 0) return;
    if (too_long) {
      first_error = kOutOfStringSpace;
      return;
    }
    // The reference is replaced in the line as read, its leading spaces
    // counted, and the line trimmed only after. (The line may be a view of
    // CurrentLine itself, hence the copy made first.)
    s.CurrentLine = std::string(line);
    if (s.CurrentLine.find('%') != std::string::npos) {
      try {
        ExpandEnvReference(s);
      } catch (const RunTimeError& error) {
        first_error = error.Number;
        return;
      }
    }
    if (s.CurrentLine.size() > kMaxTextLength) {
      first_error = kOutOfStringSpace;
      return;
    }
    s.PatternCount = static_cast<int>(lines);
    PutLine(s.PatternLines, s.PatternCount, std::string(TrimSpaces(s.CurrentLine)));
  });
  CutFile(read, cutter);
  if (lines > static_cast<std::uint64_t>(s.PatternLimit)) {
    s.PatternCount = s.PatternLimit + 1;
    s.LimitError = 2;
    throw LimitExceeded{};
  }
  if (first_error != 0) throw RunTimeError{first_error, std::string()};
  s.PatternCount += 1;
  PutLine(s.PatternLines, s.PatternCount, std::string(s.EofSentinel));
}

host::InputFile LoadFiles(RunState& s, const std::vector<std::string>& environment) {
  host::InputFile ini = host::InputFile::Open(s.IniFilePath, host::InputFile::Kind::kIniFile);
  LoadIniText(s, [&ini](char* buffer, std::size_t capacity) { return ini.Read(buffer, capacity); });
  TakeEnvSnapshot(s, environment);
  host::InputFile pattern = host::InputFile::Open(s.PatternFilePath, host::InputFile::Kind::kAny);
  LoadPatternText(
      s, [&pattern](char* buffer, std::size_t capacity) { return pattern.Read(buffer, capacity); });
  return ini;
}

}  // namespace zoruzi
