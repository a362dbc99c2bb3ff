#include "driver/command_line.h"

#include "files/text.h"

namespace zoruzi {

bool ReadCommandLine(RunState& s, const std::vector<std::string>& args) {
  // The arguments arrive split; joined again they give the tail, and the
  // places where they were joined are the only spaces that may split it, so
  // a quoted name holding a space stays whole.
  std::string typed;
  std::vector<std::size_t> joins;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      joins.push_back(typed.size());
      typed += ' ';
    }
    typed += args[i];
  }
  const std::size_t start = typed.find_first_not_of(' ');
  if (start == std::string::npos) {
    s.CommandTail.clear();
    return false;
  }
  s.CommandTail = RaiseToCapitals(std::string_view(typed).substr(start));

  s.SplitPosition = 0;
  for (const std::size_t join : joins) {
    if (join >= start) {
      s.SplitPosition = static_cast<int>(join - start) + 1;
      break;
    }
  }
  if (s.SplitPosition != 0) {
    const std::size_t split = start + static_cast<std::size_t>(s.SplitPosition) - 1;
    s.IniFilePath = typed.substr(start, split - start);
    s.PatternFilePath = typed.substr(split + 1);
    s.IniFileName = RaiseToCapitals(s.IniFilePath);
  } else {
    s.PatternFilePath = typed.substr(start);
  }
  s.PatternFileName = RaiseToCapitals(s.PatternFilePath);
  return true;
}

}  // namespace zoruzi
