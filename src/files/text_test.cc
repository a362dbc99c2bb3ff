#include "files/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zoruzi {
namespace {

// The byte-at-a-time rule the wide forms must agree with.
bool ReferenceEqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && RaiseToCapitals(a) == RaiseToCapitals(b);
}

TEST(CapitalsOfWordTest, AgreesWithCapitalOfForEveryByteInEveryPlace) {
  for (int place = 0; place < 8; ++place) {
    for (int value = 0; value < 256; ++value) {
      // Neighbours that are small letters, capitals and high bytes, so that
      // a carry or borrow between bytes would show.
      for (const char neighbour : {'a', 'z', 'Z', '\x7f', '\xff', '\0'}) {
        char bytes[8];
        std::memset(bytes, neighbour, sizeof bytes);
        bytes[place] = static_cast<char>(value);
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        const std::uint64_t raised = CapitalsOfWord(word);
        char expected[8];
        for (int k = 0; k < 8; ++k) expected[k] = CapitalOf(bytes[k]);
        ASSERT_EQ(std::memcmp(&raised, expected, 8), 0)
            << "byte " << value << " in place " << place << " beside " << int(neighbour);
      }
    }
  }
}

TEST(EqualIgnoringCaseTest, AgreesWithRaisingBothSides) {
  // Pairs around the letters' edges: '@' and '`' sit next to A and a, '['
  // and '{' next to Z and z; high bytes are never letters.
  const std::vector<std::pair<char, char>> pairs = {
      {'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {'@', '`'}, {'[', '{'}, {'\xe9', '\xc9'},
      {'a', 'b'}, {'A', 'a'}, {'\x80', '\xa0'}, {'^', '~'}, {'0', '0'}, {'\0', ' '},
  };
  for (std::size_t length = 1; length <= 100; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [x, y] : pairs) {
        std::string a(length, 'k');
        std::string b(length, 'K');
        a[at] = x;
        b[at] = y;
        EXPECT_EQ(EqualIgnoringCase(a, b), ReferenceEqualIgnoringCase(a, b))
            << "length " << length << " at " << at << ": " << int(x) << " vs " << int(y);
      }
    }
  }
  EXPECT_FALSE(EqualIgnoringCase("abc", "ABCD")) << "lengths differ";
  EXPECT_TRUE(EqualIgnoringCase("", "")) << "empty";
}

struct SameCase {
  const char* name;
  std::string a;
  std::string b;
};

// Long lines as the slow inputs have them: alike but for one byte.
std::vector<SameCase> LongCases() {
  const std::string body(32760, 'v');
  auto with = [&body](std::size_t at, char c) {
    std::string text = body;
    text[at] = c;
    return text;
  };
  std::string capitals = body;
  for (char& c : capitals) c = CapitalOf(c);
  return {
      {"equal", body, body},
      {"last byte differs", with(body.size() - 1, '1'), with(body.size() - 1, '2')},
      {"last byte differs in case only", with(body.size() - 1, 'q'), with(body.size() - 1, 'Q')},
      {"middle byte differs", with(body.size() / 2, '{'), with(body.size() / 2, '[')},
      {"first byte differs", with(0, 'x'), body},
      {"all capitals", body, capitals},
      {"lengths differ", body, body + "v"},
      {"just below the digest length", std::string(510, 'a') + "b", std::string(510, 'a') + "B"},
      {"at the digest length, case", std::string(511, 'a') + "b", std::string(511, 'a') + "B"},
      {"at the digest length", std::string(511, 'a') + "b", std::string(511, 'a') + "c"},
  };
}

TEST(SameTextTest, AnswersAsTheDirectComparisons) {
  TextDigests digests;
  digests.Seed = 12345;
  // Twice over, so that the second answers come from digests already taken.
  // The texts stay put meanwhile, as the lines of a run do.
  const std::vector<SameCase> cases = LongCases();
  for (int pass = 0; pass < 2; ++pass) {
    for (const SameCase& c : cases) {
      EXPECT_EQ(SameText(digests, c.a, c.b), c.a == c.b) << c.name << ", pass " << pass;
      EXPECT_EQ(SameTextIgnoringCase(digests, c.a, c.b), ReferenceEqualIgnoringCase(c.a, c.b))
          << c.name << ", pass " << pass;
    }
  }
}

TEST(SameTextTest, EqualDigestsAreConfirmedByTheTexts) {
  // Digests that collide (here: forged) must not make different lines equal.
  const std::string a = std::string(4000, 'v') + "1";
  const std::string b = std::string(4000, 'v') + "2";
  TextDigests digests;
  const TextDigest forged{a.size(), 7, 7, true, true};
  digests.ByText[a.data()] = forged;
  digests.ByText[b.data()] = forged;
  EXPECT_FALSE(SameText(digests, a, b));
  EXPECT_FALSE(SameTextIgnoringCase(digests, a, b));
}

TEST(SameTextTest, ADigestIsRetakenWhenTheLengthDiffers) {
  // Two views that begin at one address but end at different places.
  const std::string text = std::string(3000, 'w') + "tail";
  const std::string other = std::string(3000, 'w');
  TextDigests digests;
  EXPECT_TRUE(SameText(digests, std::string_view(text).substr(0, 3000), other));
  EXPECT_FALSE(SameText(digests, text, other + "tai!"));
  EXPECT_TRUE(SameTextIgnoringCase(digests, text, other + "TAIL"));
}

TEST(DigestOfTest, FoldedDigestIgnoresCaseOnly) {
  for (std::size_t length : {0, 1, 7, 8, 9, 31, 32, 33, 100, 1000}) {
    const std::string small(length, 'e');
    const std::string large(length, 'E');
    EXPECT_EQ(DigestOf(small, true, 1), DigestOf(large, true, 1)) << length;
    if (length > 0) {
      EXPECT_NE(DigestOf(small, false, 1), DigestOf(large, false, 1)) << length;
    }
    EXPECT_NE(DigestOf(small, true, 1), DigestOf(small + "e", true, 1)) << length;
  }
  // Every byte counts, in both forms, whichever words of a text read it.
  for (std::size_t length = 1; length <= 100; ++length) {
    const std::string text(length, 'e');
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = text;
      other[at] = 'f';
      const std::string where = std::to_string(at) + " of " + std::to_string(length);
      EXPECT_NE(DigestOf(text, false, 1), DigestOf(other, false, 1)) << where;
      EXPECT_NE(DigestOf(text, true, 1), DigestOf(other, true, 1)) << where;
    }
  }
}

}  // namespace
}  // namespace zoruzi
