// The program's rules for texts: trimming, capitals, comparison without case.
#ifndef ZORUZI_FILES_TEXT_H_
#define ZORUZI_FILES_TEXT_H_

#include <string>
#include <string_view>

namespace zoruzi {

// Removes the trailing and then the leading space characters (byte 32 only;
// tabs stay).
inline std::string_view TrimSpaces(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return std::string_view();
  text = text.substr(0, last + 1);
  return text.substr(text.find_first_not_of(' '));
}

// The one place where letters are raised to capitals: only a to z change,
// whatever the locale, so that a run gives the same result on every host and
// bytes of other scripts or encodings are never touched.
inline char CapitalOf(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string RaiseToCapitals(std::string_view text) {
  std::string raised(text);
  for (char& c : raised) c = CapitalOf(c);
  return raised;
}

// Equal once both sides are raised to capitals; no copies are made, as a
// section may hold long lines.
inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (CapitalOf(a[i]) != CapitalOf(b[i])) return false;
  }
  return true;
}

}  // namespace zoruzi

#endif  // ZORUZI_FILES_TEXT_H_
