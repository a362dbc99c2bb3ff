#include "files/text.h"

#include <cstring>

namespace zoruzi {

namespace {

std::uint64_t WordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Shorter lines are compared outright: even a full file of them against a
// full pattern costs little. Longer ones are compared outright over their
// first kOpening bytes, where most lines differ, before digests are taken.
constexpr std::size_t kDigestFrom = 512;
constexpr std::size_t kOpening = 64;

std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0x9e3779b97f4a7c15;
  return h ^ (h >> 31);
}

// Four independent lanes over 32-byte blocks, so that the multiplies of
// one block overlap rather than wait on each other; the form is fixed at
// compile time, so the loop holds no test.
template <bool kFolded>
std::uint64_t DigestOfWords(std::string_view text, std::uint64_t seed) {
  const auto take = [](const char* at) {
    const std::uint64_t word = WordAt(at);
    return kFolded ? CapitalsOfWord(word) : word;
  };
  if (text.size() <= 16) {
    // Most lines a run looks up are short (section lines, keys): two words
    // that cover the text, overlapping when it is shorter than sixteen
    // bytes, cost less than four lanes over a padded copy.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (text.size() >= 8) {
      first = take(text.data());
      last = take(text.data() + text.size() - 8);
    } else if (!text.empty()) {
      char word[8] = {};
      std::memcpy(word, text.data(), text.size());
      first = take(word);
    }
    return Mix(Mix(Mix(seed, text.size()), first), last);
  }
  std::uint64_t a = seed ^ 0x243f6a8885a308d3;
  std::uint64_t b = seed ^ 0x13198a2e03707344;
  std::uint64_t c = seed ^ 0xa4093822299f31d0;
  std::uint64_t d = seed ^ 0x082efa98ec4e6c89;
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 32; p += 32, left -= 32) {
    a = Mix(a, take(p));
    b = Mix(b, take(p + 8));
    c = Mix(c, take(p + 16));
    d = Mix(d, take(p + 24));
  }
  // The rest is read as four words that end where the text ends: they
  // overlap the block before them, or each other in a text of under 32
  // bytes, which costs less than a padded copy.
  const char* const end = text.data() + text.size();
  const char* const tail = text.size() >= 32 ? end - 32 : text.data();
  a = Mix(a, take(tail));
  b = Mix(b, take(tail + 8));
  c = Mix(c, take(text.size() >= 32 ? tail + 16 : end - 16));
  d = Mix(d, take(end - 8));
  return Mix(Mix(Mix(Mix(Mix(seed, text.size()), a), b), c), d);
}

const TextDigest& DigestEntry(TextDigests& digests, std::string_view text, bool folded) {
  TextDigest& entry = digests.ByText[text.data()];
  if (entry.Size != text.size()) entry = TextDigest{text.size()};
  if (folded && !entry.HasFolded) {
    entry.Folded = DigestOf(text, true, digests.Seed);
    entry.HasFolded = true;
  }
  if (!folded && !entry.HasExact) {
    entry.Exact = DigestOf(text, false, digests.Seed);
    entry.HasExact = true;
  }
  return entry;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = WordAt(a.data() + i);
    const std::uint64_t y = WordAt(b.data() + i);
    if (x != y && CapitalsOfWord(x) != CapitalsOfWord(y)) return false;
  }
  for (; i < n; ++i) {
    if (CapitalOf(a[i]) != CapitalOf(b[i])) return false;
  }
  return true;
}

std::uint64_t DigestOf(std::string_view text, bool folded, std::uint64_t seed) {
  return folded ? DigestOfWords<true>(text, seed) : DigestOfWords<false>(text, seed);
}

bool SameText(TextDigests& digests, std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < kDigestFrom || a.data() == b.data()) return a == b;
  if (std::memcmp(a.data(), b.data(), kOpening) != 0) return false;
  if (DigestEntry(digests, a, false).Exact != DigestEntry(digests, b, false).Exact) return false;
  return a == b;
}

bool SameTextIgnoringCase(TextDigests& digests, std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < kDigestFrom || a.data() == b.data()) return EqualIgnoringCase(a, b);
  if (!EqualIgnoringCase(a.substr(0, kOpening), b.substr(0, kOpening))) return false;
  if (DigestEntry(digests, a, true).Folded != DigestEntry(digests, b, true).Folded) return false;
  return EqualIgnoringCase(a, b);
}

std::size_t Utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2, least = 0x80;
  if (lead >= 0xe0 && lead <= 0xef) length = 3, least = 0x800;
  if (lead >= 0xf0 && lead <= 0xf4) length = 4, least = 0x10000;
  if (length == 0 || text.size() < length) return 0;
  std::uint32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

}  // namespace zoruzi
