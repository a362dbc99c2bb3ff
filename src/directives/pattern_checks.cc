// What --strict requires of the pattern text itself, before any directive
// runs: every line that looks like a directive is one, and every reference
// found a variable.
#include <array>
#include <string>

#include "directives/directives.h"
#include "files/text.h"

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

}  // namespace zoruzi
