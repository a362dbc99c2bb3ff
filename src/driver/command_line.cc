#include "driver/command_line.h"

#include <string_view>
#include <utility>

#include "files/text.h"
#include "keys/keys.h"
#include "keys/verb_line.h"

namespace zoruzi {

namespace {

// The longest wait for a lock that --lock-timeout takes: a day.
constexpr long kLongestLockTimeout = 24L * 60 * 60;

// Reads a whole number from `least` to `most` (below a billion), in decimal
// digits only; false when `text` is not one. Nine digits at most, so that
// the value cannot overflow on its way.
bool ReadWholeNumber(std::string_view text, long least, long most, int& number) {
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < least || value > most) return false;
  number = static_cast<int>(value);
  return true;
}

// Reads a whole number of seconds; false when `text` is not one.
bool ReadSeconds(std::string_view text, int& seconds) {
  return ReadWholeNumber(text, 0, kLongestLockTimeout, seconds);
}

// Sets the backup suffix; returns the problem with it, or an empty text.
std::string SetBackupSuffix(RunState& s, std::string_view suffix) {
  // An empty suffix would name the file itself, a slash another directory.
  if (suffix.empty()) return "the backup suffix is empty";
  if (suffix.find('/') != std::string_view::npos) return "the backup suffix holds a /";
  s.BackupSuffix = std::string(suffix);
  return std::string();
}

// The most lines that --max-ini-lines and --max-pattern-lines allow.
constexpr long kMostLinesLimit = 10'000'000;

// Reads a whole number from 1 to kMostLinesLimit; false when `text` is not
// one.
bool ReadLineLimit(std::string_view text, int& limit) {
  return ReadWholeNumber(text, 1, kMostLinesLimit, limit);
}

std::string LineLimitProblem(std::string_view name) {
  return std::string(name) + " takes a whole number of lines from 1 to " +
         std::to_string(kMostLinesLimit);
}

bool ReadFormat(std::string_view text, GetFormat& format) {
  if (text == "lines") {
    format = GetFormat::kLines;
  } else if (text == "sh") {
    format = GetFormat::kShell;
  } else if (text == "json") {
    format = GetFormat::kJson;
  } else {
    return false;
  }
  return true;
}

// A long option whose value is required. It takes the value attached
// (--NAME=VALUE) or as the next argument (--NAME VALUE), as getopt_long
// does; an option whose value may be left out (--backup) takes it attached
// only, so that the name after it stays a name.
struct ValuedOption {
  std::string_view Name;
  // Sets the value in the state; returns what the value must be when it is
  // not, or an empty text.
  std::string (*Set)(RunState& s, std::string_view value);
};

constexpr ValuedOption kValuedOptions[] = {
    {"--lock-timeout",
     [](RunState& s, std::string_view value) {
       if (ReadSeconds(value, s.LockTimeoutSeconds)) return std::string();
       return "--lock-timeout takes a whole number of seconds, at most " +
              std::to_string(kLongestLockTimeout);
     }},
    {"--format",
     [](RunState& s, std::string_view value) {
       if (ReadFormat(value, s.Format)) return std::string();
       return std::string("--format takes lines, sh or json");
     }},
    {"--sh-prefix",
     [](RunState& s, std::string_view value) {
       if (!IsShellName(value)) {
         return std::string("--sh-prefix takes the start of a shell variable name: letters, "
                            "digits and _, not a digit first");
       }
       s.ShellPrefix = std::string(value);
       return std::string();
     }},
    {"--max-ini-lines",
     [](RunState& s, std::string_view value) {
       if (!ReadLineLimit(value, s.IniLimit)) return LineLimitProblem("--max-ini-lines");
       s.IniLimitGiven = true;
       return std::string();
     }},
    {"--max-pattern-lines",
     [](RunState& s, std::string_view value) {
       if (!ReadLineLimit(value, s.PatternLimit)) return LineLimitProblem("--max-pattern-lines");
       s.PatternLimitGiven = true;
       return std::string();
     }},
};

// The valued option that `arg` names, with its value attached or not; null
// for any other argument.
const ValuedOption* ValuedOptionOf(std::string_view arg) {
  for (const ValuedOption& option : kValuedOptions) {
    if (arg.starts_with(option.Name) &&
        (arg.size() == option.Name.size() || arg[option.Name.size()] == '=')) {
      return &option;
    }
  }
  return nullptr;
}

// Reads the value of `option`, named by args[i]: attached, or the next
// argument (then i moves on to it). Returns the problem, or an empty text.
std::string ReadValue(RunState& s, const ValuedOption& option, const std::vector<std::string>& args,
                      std::size_t& i) {
  const std::string_view arg = args[i];
  std::string_view value;
  std::string typed(arg);
  if (arg.size() > option.Name.size()) {
    value = arg.substr(option.Name.size() + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
    typed.append(" ").append(value);
  } else {
    return std::string(option.Name).append(" needs a value");
  }
  std::string problem = option.Set(s, value);
  if (!problem.empty()) problem.append(": ").append(typed);
  return problem;
}

// The options that only switch something on: the long name, the short
// letter (none: 0) and the field of the state they set.
struct FlagOption {
  std::string_view Name;
  char Letter;
  bool RunState::*Field;
};

constexpr FlagOption kFlagOptions[] = {
    {"--dry-run", 'n', &RunState::DryRun},
    {"--diff", 0, &RunState::ShowDiff},
    {"--strict", 0, &RunState::Strict},
    {"--verbose", 'v', &RunState::Verbose},
    {"--json", 0, &RunState::Json},
    {"--quiet", 'q', &RunState::Quiet},
    {"--keep-layout", 0, &RunState::WriteKeptBytes},
};

// The flag named by the long option `arg`, or by the short letter; null for
// none.
const FlagOption* FlagOptionOf(std::string_view arg) {
  for (const FlagOption& flag : kFlagOptions) {
    if (arg == flag.Name) return &flag;
  }
  return nullptr;
}
const FlagOption* FlagOptionOf(char letter) {
  for (const FlagOption& flag : kFlagOptions) {
    if (flag.Letter != 0 && letter == flag.Letter) return &flag;
  }
  return nullptr;
}

// Reads `arg`, short options of one letter each, bundled or not. Returns the
// problem, or an empty text; -h asks for the usage screen through `options`.
std::string ReadShortOptions(RunState& s, std::string_view arg, Options& options) {
  for (const char letter : arg.substr(1)) {
    if (const FlagOption* flag = FlagOptionOf(letter)) {
      s.*(flag->Field) = true;
    } else if (letter == 'b') {
      s.BackupSuffix = ".bak";
    } else if (letter == 'h') {
      options.Asked = Request::kUsageScreen;
      return std::string();
    } else {
      return "unknown option -" + std::string(1, letter) +
             (arg.size() > 2 ? " in " + std::string(arg) : std::string());
    }
  }
  return std::string();
}

}  // namespace

Options ReadOptions(RunState& s, const std::vector<std::string>& args) {
  Options options;
  if (args.size() == 1 && args[0] == "/?") {
    options.Asked = Request::kUsageScreen;
    return options;
  }
  const auto bad = [&options](std::string problem) {
    options.Asked = Request::kBadOption;
    options.Problem = std::move(problem);
    return options;
  };
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--help") {
      options.Asked = Request::kHelp;
      return options;
    }
    if (arg == "--version") {
      options.Asked = Request::kVersion;
      return options;
    }
    if (IsVerb(arg)) {
      options.Asked = Request::kVerb;
      options.NamesFrom = i;
      return options;
    }
    if (bool takes_next = false; IsVerbOption(arg, takes_next)) {
      options.VerbOptions.emplace_back(arg);
      if (takes_next && i + 1 < args.size()) options.VerbOptions.push_back(args[++i]);
      continue;
    }
    if (const ValuedOption* option = ValuedOptionOf(arg)) {
      if (std::string problem = ReadValue(s, *option, args, i); !problem.empty()) {
        return bad(problem);
      }
    } else if (const FlagOption* flag = FlagOptionOf(arg)) {
      s.*(flag->Field) = true;
    } else if (arg == "--backup") {
      s.BackupSuffix = ".bak";
    } else if (arg.starts_with("--backup=")) {
      if (std::string problem = SetBackupSuffix(s, arg.substr(9)); !problem.empty()) {
        return bad(problem);
      }
    } else if (arg.starts_with("--")) {
      return bad("unknown option " + std::string(arg));
    } else if (std::string problem = ReadShortOptions(s, arg, options); !problem.empty()) {
      return bad(problem);
    } else if (options.Asked == Request::kUsageScreen) {
      return options;
    }
  }
  if (!options.VerbOptions.empty()) {
    return bad(options.VerbOptions.front() + " is an option of --set, --add, --del, --get and --merge");
  }
  options.NamesFrom = i;
  return options;
}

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
