// What --strict requires of the pattern text itself, before any directive
// runs: every line that looks like a directive is one, and every reference
// found a variable.
#include <array>
#include <string>

#include "directives/directives.h"
#include "files/loader.h"
#include "files/text.h"
#include "host/errors.h"

namespace zoruzi {

std::string_view MisspeltDirective(std::string_view line) {
  if (IsDirectiveLine(line)) return {};
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return {};
  std::string head;
  for (const char c : line.substr(0, close + 1)) {
    if (c != ' ' && c != '\t') head += CapitalOf(c);
  }
  for (const std::string_view directive : {kAddLine, kAddSection, kDeleteLine, kDeleteSection}) {
    if (head == RaiseToCapitals(directive)) return directive;
  }
  return {};
}

void RequireWellFormedPattern(const RunState& s) {
  // References are recorded in the order of their lines, one per line at most.
  auto reference = s.References.begin();
  for (int line = 1; line < s.PatternCount; ++line) {
    while (reference != s.References.end() && reference->Line < line) ++reference;
    if (reference != s.References.end() && reference->Line == line &&
        reference->Match == ReferenceMatch::kNone) {
      throw UnmetRequirement{std::string(), line,
                             "no environment variable answers %" + reference->Name +
                                 "% (--strict)"};
    }
    const std::string_view text = PatternLine(s, line);
    if (const std::string_view meant = MisspeltDirective(text); !meant.empty()) {
      const std::string shown(text.substr(0, text.find(']') + 1));
      throw UnmetRequirement{std::string(), line,
                             shown + " is no directive: " + std::string(meant) +
                                 " is written in exactly these letters, with no spaces "
                                 "(--strict)"};
    }
  }
}

namespace {

// Why `line` cannot go into the INI file as it stands, or empty when it can.
std::string UnwritableCause(const RunState& s, std::string_view line) {
  // A carriage return ends the line wherever it is read again (and a lone
  // one makes a file read by LF a DOS file); it comes only from a pattern
  // read by LF whose first 4 MiB chose that.
  if (line.find('\r') != std::string_view::npos) {
    return "holds a carriage return, which would break the line";
  }
  // A file read by LF keeps both bytes as any other; the DOS rules, by which
  // this INI file is read again, drop the one and end the file at the other.
  if (s.IniLineEnds == LineEnds::kLineFeed) return std::string();
  if (line.find('\0') != std::string_view::npos) {
    return "holds a NUL byte, which the next reading of the DOS file " + s.IniFilePath +
           " would drop";
  }
  if (line.find('\x1a') != std::string_view::npos) {
    return "holds a Ctrl-Z, at which the next reading of the DOS file " + s.IniFilePath +
           " would end it";
  }
  return std::string();
}

}  // namespace

void RequireWritableLine(const RunState& s, int pattern_line) {
  const std::string cause = UnwritableCause(s, PatternLine(s, pattern_line));
  if (cause.empty()) return;
  const bool from_input = s.PatternFilePath == kStandardInputName;
  throw RunTimeError{kIllegalFunctionCall, from_input ? "standard input" : s.PatternFilePath,
                     cause, pattern_line};
}

}  // namespace zoruzi
