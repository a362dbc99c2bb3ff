// libFuzzer target over the core in memory: loading, the directives and the
// writer, with no file system. The input is three parts separated by
// "\xff\xff\xff": the INI text, the pattern text, and the environment (one
// string per line).
//
// What must always hold, besides no crash and no sanitizer report:
//   - the text written is lines each ended by CR LF, with no bare carriage
//     return, NUL or Ctrl-Z in it; for an INI text read with LF line ends
//     (line feeds and no carriage return), lines each ended by LF, with no
//     carriage return at all;
//   - loading the INI text from its bytes in place (the mapped file) gives
//     the lines that reading it gives;
//   - writing is a fixed point: the written text, loaded with no directives
//     and written again, gives the same bytes, but for the one-space
//     separator lines, which loading trims to empty lines (and for spaces
//     beside a line feed that a pattern line carried into an LF text, which
//     reads back as two lines); from then on nothing changes at all;
//   - the unified diff of the INI text against the written text, applied
//     to the INI text, gives the written text exactly, and is empty exactly
//     when the two are equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/diff.h"
#include "tests/support/apply_diff.h"
#include "tests/support/in_memory.h"

namespace {

using zoruzi::LimitExceeded;
using zoruzi::RunState;
using zoruzi::RunTimeError;

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::vector<std::string_view> SplitParts(std::string_view data) {
  std::vector<std::string_view> parts;
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = data.find("\xff\xff\xff");
    if (at == std::string_view::npos) break;
    parts.push_back(data.substr(0, at));
    data.remove_prefix(at + 3);
  }
  parts.push_back(data);
  while (parts.size() < 3) parts.emplace_back();
  return parts;
}

std::vector<std::string> EnvironmentOf(std::string_view text) {
  std::vector<std::string> env;
  std::string current;
  for (const char c : text) {
    if (c == '\n' || c == '\0') {
      env.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) env.push_back(current);
  return env;
}

// Loads `text` with no directives (and room for all its lines) and writes it again.
std::string Rewrite(const std::string& text) {
  RunState s;
  // Directives may have added lines past the limit of a file that is read.
  s.IniLimit = static_cast<int>(text.size() / 2) + 1200;
  zoruzi::testing::LoadTexts(s, text, "");
  zoruzi::ApplyDirectives(s);
  return zoruzi::testing::WrittenText(s);
}

std::string WithSeparatorsEmptied(const std::string& text, std::string_view line_end) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(line_end, start);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line != " ") out.append(line);
    out.append(line_end);
    start = end + line_end.size();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts =
      SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  RunState s;
  try {
    zoruzi::testing::LoadTexts(s, parts[0], parts[1], EnvironmentOf(parts[2]));
  } catch (const LimitExceeded&) {
    Require(s.LimitError == 1 || s.LimitError == 2, "limit report names a file");
    return 0;
  } catch (const RunTimeError& error) {
    Require(error.Number == 5 || error.Number == 14, "loading fails only with 5 or 14");
    return 0;
  }
  // The mapped INI file is loaded from its bytes in place: the same lines.
  {
    RunState in_place;
    zoruzi::CreateTables(in_place);
    in_place.IniLineEnds = s.IniLineEnds;
    const std::string bytes(parts[0]);
    zoruzi::LoadIniBytes(in_place, bytes);
    Require(in_place.IniCount == s.IniCount, "bytes in place give as many lines");
    for (int i = 1; i <= s.IniCount; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      Require(in_place.IniLines[slot] == s.IniLines[slot], "bytes in place give the same lines");
    }
  }
  zoruzi::ApplyDirectives(s);
  Require(s.IniLines[static_cast<std::size_t>(s.IniCount)] == "EOF", "sentinel in slot IniCount");
  const std::string written = zoruzi::testing::WrittenText(s);

  const bool lf = s.IniLineEnds == zoruzi::LineEnds::kLineFeed;
  const std::string_view line_end = lf ? "\n" : "\r\n";
  Require(written.empty() || written.ends_with(line_end), "last line ends in its line end");
  for (std::size_t i = 0; i < written.size(); ++i) {
    Require(written[i] != '\0' && written[i] != '\x1a', "no NUL or Ctrl-Z written");
    if (written[i] == '\r') {
      Require(!lf, "no carriage return in an LF text");
      Require(i + 1 < written.size() && written[i + 1] == '\n', "no bare carriage return");
    }
  }

  const std::string diff = zoruzi::UnifiedDiff(parts[0], written, "a.ini");
  Require(diff.empty() == (parts[0] == written), "the diff is empty exactly when nothing changes");
  Require(zoruzi::testing::ApplyUnifiedDiff(parts[0], diff) == written,
          "the diff turns the former text into the new one");

  bool line_feed_inside = false;
  for (int i = 1; i < s.PatternCount; ++i) {
    if (s.PatternLines[static_cast<std::size_t>(i)].find('\n') != std::string::npos) {
      line_feed_inside = true;
    }
  }
  const std::string again = Rewrite(written);
  if (!(lf && line_feed_inside)) {
    Require(again == WithSeparatorsEmptied(written, line_end),
            "rewriting changes only separator lines");
  }
  Require(Rewrite(again) == again, "rewriting is a fixed point");
  return 0;
}
