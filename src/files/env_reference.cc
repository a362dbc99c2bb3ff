#include "files/env_reference.h"

#include <string>
#include <string_view>

#include "files/text.h"

namespace zoruzi {

int ExpandEnvReference(RunState& s) {
  const std::string_view line = s.CurrentLine;
  // Positions are 0-based here; a missing second "%" is what would make the
  // name's length negative.
  const std::size_t ref_start = line.find('%');
  const std::size_t ref_end = line.find('%', ref_start + 1);
  if (ref_end == std::string_view::npos) return kIllegalFunctionCall;
  const std::size_t ref_name_length = ref_end - ref_start - 1;
  const std::string ref_name = RaiseToCapitals(line.substr(ref_start + 1, ref_name_length));

  s.EnvSlot = 0;
  for (int i = 1; i <= s.PatternLimit; ++i) {
    const std::string_view slot = s.EnvSnapshot[static_cast<std::size_t>(i)];
    if (RaiseToCapitals(slot.substr(0, ref_name_length)) == ref_name) {
      s.EnvSlot = i;
      break;
    }
  }
  if (s.EnvSlot == 0) return 0;

  const std::string_view slot = s.EnvSnapshot[static_cast<std::size_t>(s.EnvSlot)];
  const std::size_t equals = slot.find('=');
  const std::string_view ref_value =
      equals == std::string_view::npos ? slot : slot.substr(equals + 1);
  // A carriage return would end the line when the INI file is next read, a
  // Ctrl-Z would end the whole file there, and so would a line feed in an
  // INI file whose lines end in LF: such a value cannot be put into a line
  // that reads back as written, so the run stops before any change.
  const std::string_view breaking =
      s.IniLineEnds == LineEnds::kLineFeed ? std::string_view("\r\x1a\n", 3) : "\r\x1a";
  if (ref_value.find_first_of(breaking) != std::string_view::npos) {
    return kIllegalFunctionCall;
  }
  std::string expanded;
  expanded.reserve(ref_start + ref_value.size() + (line.size() - ref_end - 1));
  expanded.append(line.substr(0, ref_start));
  expanded.append(ref_value);
  expanded.append(line.substr(ref_end + 1));
  s.CurrentLine = std::move(expanded);
  return 0;
}

}  // namespace zoruzi
