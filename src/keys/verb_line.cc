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
  std::size_t Least, Most;     // arguments after the verb
  std::string_view Arguments;  // as the problem shows them
};

constexpr VerbShape kVerbs[] = {
    {"--set", Verb::kSet, 2, 4, "FILE SECTION [KEY VALUE]"},
    {"--del", Verb::kDelete, 2, 3, "FILE SECTION [KEY]"},
    {"--get", Verb::kGet, 1, 3, "FILE [SECTION [KEY]]"},
    {"--merge", Verb::kMerge, 1, 2, "FILE [FRAGMENT|-]"},
};

const VerbShape* ShapeOf(std::string_view arg) {
  for (const VerbShape& shape : kVerbs) {
    if (shape.Name == arg) return &shape;
  }
  return nullptr;
}

std::string NameProblem(const VerbRequest& request) {
  if (request.Section && request.Section->find(']') != std::string::npos) {
    return "SECTION must not hold ], which would end its header: " + *request.Section;
  }
  if (!request.Key) return std::string();
  if (request.Key->empty()) return "KEY is empty";
  if (request.Key->find('=') != std::string::npos) {
    return "KEY must not hold =, which would end the key: " + *request.Key;
  }
  if (IsComment(*request.Key)) {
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

}  // namespace

bool IsVerb(std::string_view arg) { return ShapeOf(arg) != nullptr; }

std::string ReadVerb(RunState& s, const std::vector<std::string>& args, VerbRequest& request) {
  const VerbShape* shape = args.empty() ? nullptr : ShapeOf(args[0]);
  if (shape == nullptr) return "no verb";
  const std::size_t given = args.size() - 1;
  // --set FILE SECTION KEY: a VALUE left out is most often an empty shell
  // variable not quoted, so it is refused rather than taken as empty.
  const bool fits = given >= shape->Least && given <= shape->Most &&
                    !(shape->Asked == Verb::kSet && given == 3);
  if (!fits) {
    return std::string(shape->Name) + " takes " + std::string(shape->Arguments) + "; " +
           std::to_string(given) + (given == 1 ? " argument" : " arguments") + " given";
  }
  request.Asked = shape->Asked;
  s.IniFilePath = args[1];
  s.IniFileName = RaiseToCapitals(s.IniFilePath);
  if (shape->Asked == Verb::kMerge) {
    if (given == 2) request.FragmentPath = args[2];
    return std::string();
  }
  if (given >= 2) request.Section = std::string(TrimBlanks(args[2]));
  if (given >= 3) request.Key = std::string(TrimBlanks(args[3]));
  if (given >= 4) request.Value = args[4];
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
