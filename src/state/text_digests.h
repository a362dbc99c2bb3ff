// Digests of the long texts a run compares, kept for the whole run.
#ifndef ZORUZI_STATE_TEXT_DIGESTS_H_
#define ZORUZI_STATE_TEXT_DIGESTS_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace zoruzi {

// The digests of one text, each taken when first needed.
struct TextDigest {
  std::size_t Size = 0;  // the length the digests were taken over
  std::uint64_t Exact = 0;
  std::uint64_t Folded = 0;  // of the text with a to z raised to capitals
  bool HasExact = false;
  bool HasFolded = false;
};

// The digests by the address of the text they were taken of. Every text an
// IniLines or PatternLines entry views stays put and unchanged for the run,
// so its address names it. Seed is mixed into every digest; it differs from
// run to run, so that no file can be made whose lines collide on purpose.
struct TextDigests {
  std::uint64_t Seed = 0;
  std::unordered_map<const char*, TextDigest> ByText;
};

}  // namespace zoruzi

#endif  // ZORUZI_STATE_TEXT_DIGESTS_H_
