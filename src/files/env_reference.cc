#include "files/env_reference.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "files/text.h"

namespace zoruzi {

namespace {

// `text` with each "%%" read from the left turned into "%"; a lone "%" stays.
void AppendLiteral(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    out += text[at];
    if (text[at] == '%' && at + 1 < text.size() && text[at + 1] == '%') ++at;
  }
}

// The name of an environment string: the text before its first "=".
std::string_view VariableName(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The slot of the string named `name`, searched over the whole snapshot: the
// environment's order is whatever the parent process left, so a name that
// only begins another one (PATH, PATHEXT; USER, USERNAME) must not depend
// on which of them comes first, nor on how many strings come before it.
int ExactSlot(const RunState& s, std::string_view name) {
  for (std::size_t i = 1; i < s.EnvSnapshot.size(); ++i) {
    if (EqualIgnoringCase(VariableName(s.EnvSnapshot[i]), name)) return static_cast<int>(i);
  }
  return 0;
}

// The slot of the first of the first kEnvSnapshotStrings that begins with
// `name`: the rule that references have always followed, kept for every
// name no variable has, so that such a reference keeps the value it had.
int PrefixSlot(const RunState& s, std::string_view name) {
  const std::size_t last =
      std::min(static_cast<std::size_t>(kEnvSnapshotStrings), s.EnvSnapshot.size() - 1);
  for (std::size_t i = 1; i <= last; ++i) {
    const std::string_view entry = s.EnvSnapshot[i];
    if (entry.size() >= name.size() && EqualIgnoringCase(entry.substr(0, name.size()), name)) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

}  // namespace

std::size_t ReferenceStart(std::string_view line) {
  std::size_t at = line.find('%');
  while (at != std::string_view::npos && at + 1 < line.size() && line[at + 1] == '%') {
    at = line.find('%', at + 2);
  }
  return at;
}

int ExpandEnvReference(RunState& s, int line_number) {
  const std::string_view line = s.CurrentLine;
  // Positions are 0-based here.
  const std::size_t ref_start = ReferenceStart(line);
  s.EnvSlot = 0;
  if (ref_start == std::string_view::npos) {
    std::string literal;
    literal.reserve(line.size());
    AppendLiteral(literal, line);
    s.CurrentLine = std::move(literal);
    return 0;
  }
  const std::size_t ref_end = line.find('%', ref_start + 1);
  if (ref_end == std::string_view::npos) return kIllegalFunctionCall;
  // Never empty: a "%" right after the first would have made a "%%".
  const std::string_view ref_name = line.substr(ref_start + 1, ref_end - ref_start - 1);

  ReferenceOutcome outcome;
  outcome.Line = line_number;
  outcome.Name = std::string(ref_name);
  if ((s.EnvSlot = ExactSlot(s, ref_name)) != 0) {
    outcome.Match = ReferenceMatch::kExact;
  } else if ((s.EnvSlot = PrefixSlot(s, ref_name)) != 0) {
    outcome.Match = ReferenceMatch::kPrefix;
  }
  std::string_view ref_value = line.substr(ref_start, ref_end - ref_start + 1);
  if (s.EnvSlot != 0) {
    const std::string_view slot = s.EnvSnapshot[static_cast<std::size_t>(s.EnvSlot)];
    outcome.Variable = std::string(VariableName(slot));
    const std::size_t equals = slot.find('=');
    ref_value = equals == std::string_view::npos ? slot : slot.substr(equals + 1);
    // A carriage return would end the line when the INI file is next read,
    // a Ctrl-Z would end the whole file there, and so would a line feed in
    // an INI file whose lines end in LF: such a value cannot be put into a
    // line that reads back as written, so the run stops before any change.
    const std::string_view breaking =
        s.IniLineEnds == LineEnds::kLineFeed ? std::string_view("\r\x1a\n", 3) : "\r\x1a";
    if (ref_value.find_first_of(breaking) != std::string_view::npos) {
      return kIllegalFunctionCall;
    }
  }
  s.References.push_back(std::move(outcome));
  std::string expanded;
  expanded.reserve(ref_start + ref_value.size() + (line.size() - ref_end - 1));
  AppendLiteral(expanded, line.substr(0, ref_start));
  // The value is not looked at again: a "%" in it stays as it is.
  expanded.append(ref_value);
  AppendLiteral(expanded, line.substr(ref_end + 1));
  s.CurrentLine = std::move(expanded);
  return 0;
}

}  // namespace zoruzi
