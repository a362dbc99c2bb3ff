/*
 * Refuses names by their text alone, without looking at the file system: first an empty name, then
 * forbidden bytes, then path parts with stray double dots. The first fault found decides the
 * number and the cause.
 */
#include "host/file_names.h"

#include <string>
#include <string_view>
#include <utility>

#include "host/errors.h"

namespace zoruzi::host {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The byte is taken as unsigned because bytes from 0x80 up, as in a UTF-8 name, would be negative
// in a signed char and pass for control bytes.
bool IsForbidden(unsigned char c) {
  if (c < 32 || c == 127) return true;
  constexpr std::string_view kForbidden = "*?\"+,:;<=>[]|";
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string ByteText(unsigned char c) {
  if (c < 32 || c == 127) return "the control byte " + std::to_string(c);
  return std::string("the character ") + static_cast<char>(c);
}

}  // namespace

int FileNameError(std::string_view name, std::string* cause) {
  const auto refuse = [cause](int number, std::string why) {
    if (cause != nullptr) *cause = std::move(why);
    return number;
  };
  if (name.empty()) return refuse(kBadFileNameOrNumber, "empty file name");
  std::string_view rest = name;
  // A drive letter and its colon begin a name without making it bad.
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
  for (char c : rest) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsForbidden(byte)) return refuse(kBadFileName, "bad file name: it holds " + ByteText(byte));
  }
  std::size_t start = 0;
  // A name that ends in a separator gives one last empty part at start == size; the next start is
  // size + 1, which ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part != ".." && part.find("..") != std::string_view::npos) {
      return refuse(kBadFileName, "bad file name: a part of it holds \"..\"");
    }
    start = end + 1;
  }
  return 0;
}

}  // namespace zoruzi::host
