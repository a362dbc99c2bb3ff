#include "host/file_names.h"

#include <string_view>

#include "host/errors.h"

namespace zoruzi::host {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsForbidden(unsigned char c) {
  if (c < 32 || c == 127) return true;
  constexpr std::string_view kForbidden = "*?\"+,:;<=>[]|";
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

int FileNameError(std::string_view name) {
  if (name.empty()) return kBadFileNameOrNumber;
  std::string_view rest = name;
  // A drive letter and its colon begin a name without making it bad.
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
  for (char c : rest) {
    if (IsForbidden(static_cast<unsigned char>(c))) return kBadFileName;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part != ".." && part.find("..") != std::string_view::npos) return kBadFileName;
    start = end + 1;
  }
  return 0;
}

}  // namespace zoruzi::host
