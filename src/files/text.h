// The program's rules for texts: trimming, capitals, comparison without case.
#ifndef ZORUZI_FILES_TEXT_H_
#define ZORUZI_FILES_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "state/text_digests.h"

namespace zoruzi {

// Removes the trailing and then the leading space characters (byte 32 only;
// tabs stay).
inline std::string_view TrimSpaces(std::string_view text) {
  // Most lines have no space at either end.
  if (text.empty() || (text.front() != ' ' && text.back() != ' ')) return text;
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

// CapitalOf for the eight bytes of a word at once: each byte from a to z
// loses 0x20, every other byte stays. (A byte's high bit is added to flag
// it; no sum carries into the next byte, as a byte without it is at most
// 0x7f and at most 0x1f is added.)
inline std::uint64_t CapitalsOfWord(std::uint64_t word) {
  constexpr std::uint64_t kEach = 0x0101010101010101;
  const std::uint64_t low7 = word & (0x7f * kEach);
  const std::uint64_t from_a = low7 + (0x80 - 'a') * kEach;      // high bit: at least 'a'
  const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * kEach;  // high bit: past 'z'
  const std::uint64_t small = from_a & ~past_z & ~word & (0x80 * kEach);
  return word - (small >> 2);
}

// Equal once both sides are raised to capitals; no copies are made, as a
// section may hold long lines. Eight bytes are compared at a time, and
// raised only where they differ.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The comparisons the directive engine makes, of lines that stay put for the
// run (see RunState). They answer as `a == b` and EqualIgnoringCase do. Two
// long lines of one length that begin alike are told apart by digests of
// theirs, taken once per line for the whole run: a scan that compares the
// same long lines again and again (a hundred statements against a section
// of a thousand lines) then costs a digest per line, not a pass over every
// pair.
bool SameText(TextDigests& digests, std::string_view a, std::string_view b);
bool SameTextIgnoringCase(TextDigests& digests, std::string_view a, std::string_view b);

// The digest of `text`, of its capitals when `folded`; `seed` is mixed in.
// Equal texts have equal digests.
std::uint64_t DigestOf(std::string_view text, bool folded, std::uint64_t seed);

// The length of the UTF-8 character at the start of `text` (1 for ASCII),
// or 0 when it begins with no well-formed one: a byte that begins no
// character, one cut short, an overlong form, a surrogate, or a code beyond
// U+10FFFF.
std::size_t Utf8CharacterLength(std::string_view text);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_TEXT_H_
