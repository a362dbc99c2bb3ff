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
    {"--existing", [](VerbRequest& r) { r.Existing = true; }},
};

constexpr std::string_view kReadingOption = "--reading";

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
    } else if (arg == kReadingOption || arg.starts_with("--reading=")) {
      std::string_view word;
      if (arg.size() > kReadingOption.size()) {
        word = arg.substr(kReadingOption.size() + 1);
      } else if (i + 1 < args.size()) {
        word = args[++i];
      }
      request.ReadingAsked = ReadingNamed(word);
      if (!request.ReadingAsked) return "--reading takes profile or linux";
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
  return std::string();
}

std::string NameProblem(const VerbRequest& request) {
  if (!request.Key) return std::string();
  if (request.Key->empty()) return "KEY is empty";
  if (request.Key->find('=') != std::string::npos) {
    return "KEY must not hold =, which would end the key: " + *request.Key;
  }
  if (request.Key->front() == ';' || request.Key->front() == '#') {
    return "KEY must not begin with ; or #, which would make its line a comment: " + *request.Key;
  }
  if (request.Key->front() == '[') {
    return "KEY must not begin with [, which would make its line a header: " + *request.Key;
  }
  return std::string();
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
  takes_next = arg == kReadingOption;
  return FlagOf(arg) != nullptr || takes_next || arg.starts_with("--reading=");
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
    std::string_view bytes = IniLine(s, i).Bytes;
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
  const auto convert = [&](std::optional<std::string>& name, const char* what) {
    if (!name || IsAscii(*name)) return;
    const std::optional<std::string> bytes = host::InFileCodePage(*name);
    if (bytes == name) return;
    if (!utf8_file) utf8_file = HoldsUtf8Text(s);
    if (*utf8_file) return;
    if (!bytes) {
      throw RunTimeError{kIllegalFunctionCall, s.IniFilePath,
                         std::string(what) + " \"" + *name + "\" cannot be written in " +
                             host::FileCodePageName() + ", which the file is read in"};
    }
    *name = *bytes;
  };
  convert(request.Section, "SECTION");
  convert(request.Key, "KEY");
}

}  // namespace zoruzi
