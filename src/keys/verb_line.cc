#include "keys/verb_line.h"

#include "files/text.h"
#include "host/code_page.h"
#include "host/errors.h"
#include "keys/key_model.h"

namespace zoruzi {

namespace {

struct VerbShape {
  std::string_view Name;
  Verb Asked;
  std::size_t Least, Most;     // arguments after the verb, its options not counted
  std::string_view Arguments;  // as the problem shows them
};

constexpr VerbShape kVerbs[] = {
    {"--set", Verb::kSet, 2, 4, "FILE SECTION [KEY VALUE|KEY --no-value] [--all]"},
    {"--add", Verb::kAdd, 3, 4, "FILE SECTION KEY VALUE|KEY --no-value"},
    {"--del", Verb::kDelete, 2, 4, "FILE SECTION [KEY [VALUE]|KEY --no-value]"},
    {"--get", Verb::kGet, 1, 3, "FILE [SECTION [KEY [--first|--last|--all]]]"},
    {"--merge", Verb::kMerge, 1, 2, "FILE [FRAGMENT|-]"},
};

const VerbShape* ShapeOf(std::string_view arg) {
  for (const VerbShape& shape : kVerbs) {
    if (shape.Name == arg) return &shape;
  }
  return nullptr;
}

// The options of the verbs that only switch something on.
struct VerbFlag {
  std::string_view Name;
  void (*Set)(VerbRequest& request);
};

constexpr VerbFlag kVerbFlags[] = {
    {"--first", [](VerbRequest& r) { r.Copies = CopyChoice::kFirst; }},
    {"--last", [](VerbRequest& r) { r.Copies = CopyChoice::kLast; }},
    {"--all", [](VerbRequest& r) { r.Copies = CopyChoice::kAll; }},
    {"--no-value", [](VerbRequest& r) { r.NoValue = true; }},
    {"--no-uncomment", [](VerbRequest& r) { r.Uncomment = false; }},
    {"--no-extra-spaces", [](VerbRequest& r) { r.NoExtraSpaces = true; }},
    {"--existing", [](VerbRequest& r) { r.Existing = true; }},
};

// The options of the verbs that take a value, attached (--NAME=V) or as the
// next argument.
constexpr std::string_view kReadingOption = "--reading";
constexpr std::string_view kSectionHasOption = "--section-has";

bool IsValued(std::string_view arg, std::string_view name) {
  return arg == name ||
         (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

// The value of the valued option `args[i]`, moving `i` past it.
std::string_view ValueOf(const std::vector<std::string>& args, std::size_t& i,
                         std::string_view name) {
  const std::string_view arg = args[i];
  if (arg.size() > name.size()) return arg.substr(name.size() + 1);
  return i + 1 < args.size() ? std::string_view(args[++i]) : std::string_view();
}

// --section-has's KEY=VALUE, or KEY for the bare key.
void TakeSectionHas(std::string_view word, VerbRequest& request) {
  const std::size_t equals = word.find('=');
  std::optional<std::string> value;
  if (equals != std::string_view::npos) value = std::string(word.substr(equals + 1));
  request.SectionHas.push_back(
      HeldKey{std::string(TrimBlanks(word.substr(0, equals))), std::move(value)});
}

const VerbFlag* FlagOf(std::string_view arg) {
  for (const VerbFlag& flag : kVerbFlags) {
    if (flag.Name == arg) return &flag;
  }
  return nullptr;
}

// Takes the verb's options out of `args` (after the verb) into `request`;
// the rest are its arguments, in order. Returns the problem, or an empty
// text.
std::string TakeOptions(const std::vector<std::string>& args, VerbRequest& request,
                        std::vector<std::string>& rest) {
  int copy_choices = 0;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_end) {
      rest.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (const VerbFlag* flag = FlagOf(arg)) {
      flag->Set(request);
      if (arg == "--first" || arg == "--last" || arg == "--all") ++copy_choices;
    } else if (IsValued(arg, kReadingOption)) {
      request.ReadingAsked = ReadingNamed(ValueOf(args, i, kReadingOption));
      if (!request.ReadingAsked) return "--reading takes profile or linux";
    } else if (IsValued(arg, kSectionHasOption)) {
      TakeSectionHas(ValueOf(args, i, kSectionHasOption), request);
    } else {
      rest.emplace_back(arg);
    }
  }
  if (copy_choices > 1) return "--first, --last and --all choose apart; give one";
  return std::string();
}

// The problem with options that do not fit the verb, or an empty text.
std::string OptionProblem(const VerbShape& shape, const VerbRequest& request) {
  const std::string verb(shape.Name);
  const bool get = shape.Asked == Verb::kGet;
  if ((request.Copies == CopyChoice::kFirst || request.Copies == CopyChoice::kLast) &&
      (!get || !request.Key)) {
    return "--first and --last choose a copy of KEY for --get";
  }
  if (request.Copies == CopyChoice::kAll &&
      !((get || shape.Asked == Verb::kSet) && request.Key)) {
    return "--all goes with --get or --set of a KEY";
  }
  if (request.NoValue) {
    if (shape.Asked == Verb::kGet || shape.Asked == Verb::kMerge || !request.Key) {
      return "--no-value stands for the VALUE of a KEY of --set, --add or --del";
    }
    if (request.ValueGiven) return "VALUE and --no-value both given";
  }
  const bool edits = shape.Asked == Verb::kSet || shape.Asked == Verb::kAdd;
  if (!request.SectionHas.empty() && !edits && shape.Asked != Verb::kDelete) {
    return "--section-has chooses the section of --set, --add or --del";
  }
  if (request.NoExtraSpaces && !edits && shape.Asked != Verb::kMerge) {
    return "--no-extra-spaces lays out the lines of --set, --add or --merge";
  }
  return std::string();
}

// Why `key` (KEY, or the key of --section-has) cannot be the key of a line,
// or an empty text.
std::string KeyProblem(const std::string& key) {
  if (key.empty()) return "KEY is empty";
  if (key.find('=') != std::string::npos) {
    return "KEY must not hold =, which would end the key: " + key;
  }
  if (key.front() == ';' || key.front() == '#') {
    return "KEY must not begin with ; or #, which would make its line a comment: " + key;
  }
  if (key.front() == '[') {
    return "KEY must not begin with [, which would make its line a header: " + key;
  }
  return std::string();
}

std::string NameProblem(const VerbRequest& request) {
  for (const HeldKey& held : request.SectionHas) {
    if (std::string problem = KeyProblem(held.Key); !problem.empty()) {
      return "--section-has: " + problem;
    }
  }
  return request.Key ? KeyProblem(*request.Key) : std::string();
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n\x1a") != std::string_view::npos;
}

// Whether `given` arguments fit the verb, --no-value standing for VALUE.
bool Fits(const VerbShape& shape, std::size_t given, bool no_value) {
  if (given < shape.Least || given > shape.Most) return false;
  switch (shape.Asked) {
    case Verb::kSet:
      // --set FILE SECTION KEY: a VALUE left out is most often an empty shell
      // variable not quoted, so it is refused rather than taken as empty.
      return given == 3 ? no_value : true;
    case Verb::kAdd:
      return given == 3 ? no_value : !no_value;
    case Verb::kDelete:
    case Verb::kGet:
    case Verb::kMerge:
      break;
  }
  return true;
}

}  // namespace

bool IsVerb(std::string_view arg) { return ShapeOf(arg) != nullptr; }

bool IsVerbOption(std::string_view arg, bool& takes_next) {
  takes_next = arg == kReadingOption || arg == kSectionHasOption;
  return FlagOf(arg) != nullptr || IsValued(arg, kReadingOption) ||
         IsValued(arg, kSectionHasOption);
}

std::string ReadVerb(RunState& s, const std::vector<std::string>& args, VerbRequest& request) {
  const VerbShape* shape = args.empty() ? nullptr : ShapeOf(args[0]);
  if (shape == nullptr) return "no verb";
  std::vector<std::string> rest;
  if (std::string problem = TakeOptions(args, request, rest); !problem.empty()) return problem;
  const std::size_t given = rest.size();
  if (!Fits(*shape, given, request.NoValue)) {
    return std::string(shape->Name) + " takes " + std::string(shape->Arguments) + "; " +
           std::to_string(given) + (given == 1 ? " argument" : " arguments") + " given";
  }
  request.Asked = shape->Asked;
  s.IniFilePath = rest[0];
  s.IniFileName = RaiseToCapitals(s.IniFilePath);
  if (shape->Asked == Verb::kMerge) {
    if (given == 2) request.FragmentPath = rest[1];
  } else {
    if (given >= 2) request.Section = std::string(TrimBlanks(rest[1]));
    if (given >= 3) request.Key = std::string(TrimBlanks(rest[2]));
    if (given >= 4) request.Value = rest[3], request.ValueGiven = true;
  }
  if (std::string problem = OptionProblem(*shape, request); !problem.empty()) return problem;
  return NameProblem(request);
}

void CheckVerbTexts(const RunState& s, const VerbRequest& request) {
  const auto refuse = [&s](const char* what) {
    throw RunTimeError{kIllegalFunctionCall, s.IniFilePath,
                       std::string(what) +
                           " holds a carriage return, a line feed or a Ctrl-Z, which would "
                           "break its line"};
  };
  if (request.Section && HoldsLineBreak(*request.Section)) refuse("SECTION");
  if (request.Key && HoldsLineBreak(*request.Key)) refuse("KEY");
  if (HoldsLineBreak(request.Value)) refuse("VALUE");
  for (const HeldKey& held : request.SectionHas) {
    if (HoldsLineBreak(held.Key) || (held.Value && HoldsLineBreak(*held.Value))) {
      refuse("--section-has");
    }
  }
}

namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the loaded file holds a byte beyond ASCII, and every such byte is
// part of a well-formed UTF-8 character: a file in a code page of one byte
// a character is almost never such text, as the bytes of its letters with
// accents do not follow one another as UTF-8 needs.
bool HoldsUtf8Text(RunState& s) {
  bool beyond_ascii = false;
  for (int i = 1; i < s.IniCount; ++i) {
    std::string_view bytes = IniLine(s, i).Bytes();
    while (!bytes.empty()) {
      const std::size_t length = Utf8CharacterLength(bytes);
      if (length == 0) return false;
      beyond_ascii = beyond_ascii || length > 1;
      bytes.remove_prefix(length);
    }
  }
  return beyond_ascii;
}

}  // namespace

void TypedNamesInFileEncoding(RunState& s, VerbRequest& request) {
  if (s.IniEncoding != TextEncoding::kBytes) return;
  std::optional<bool> utf8_file;  // looked at once, and only for a name beyond ASCII
  const auto convert = [&](std::string& name, const char* what) {
    if (IsAscii(name)) return;
    const std::optional<std::string> bytes = host::InFileCodePage(name);
    if (bytes == name) return;
    if (!utf8_file) utf8_file = HoldsUtf8Text(s);
    if (*utf8_file) return;
    if (!bytes) {
      throw RunTimeError{kIllegalFunctionCall, s.IniFilePath,
                         std::string(what) + " \"" + name + "\" cannot be written in " +
                             host::FileCodePageName() + ", which the file is read in"};
    }
    name = *bytes;
  };
  if (request.Section) convert(*request.Section, "SECTION");
  if (request.Key) convert(*request.Key, "KEY");
  for (HeldKey& held : request.SectionHas) convert(held.Key, "the KEY of --section-has");
}

}  // namespace zoruzi
