/*
 * Checks both directions between UTF-16 and UTF-8, and the marks that tell a file's encoding. The
 * decoding table goes through DecodeInPieces, which feeds a TextDecoder in chunks of a given size
 * and records text, flaws and encoding in a Decoded; the outcome must not depend on the chunk
 * size. AppendUtf16 is tested on boundary characters, on bytes it must refuse, and in a round trip
 * through the decoder. One test compares pointers to show that plain text is handed on in place.
 */
#include "files/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoruzi {
namespace {

using namespace std::string_literals;

struct Decoded {
  TextEncoding encoding = TextEncoding::kBytes;
  std::string text;
  std::vector<std::string> flaws;
  std::string before_flaw;  // the text handed on when the first flaw was
};

// Feeds `bytes` in pieces of `piece` bytes, so that every mark, unit and
// pair is also seen split across chunks.
Decoded DecodeInPieces(const std::string& bytes, std::size_t piece) {
  // The handlers hold references to this object, so it is declared before the decoder and outlives
  // it.
  Decoded out;
  TextDecoder decoder([&out](std::string_view text) { out.text.append(text); },
                      [&out](const std::string& reason) {
                        // Only the first flaw takes the snapshot, which shows that the text before
                        // the flaw was handed on before the flaw was reported.
                        if (out.flaws.empty()) out.before_flaw = out.text;
                        out.flaws.push_back(reason);
                      });
  // Empty input never reaches Feed, so Finish alone has to settle the encoding.
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    decoder.Feed(std::string_view(bytes).substr(i, piece));
  }
  decoder.Finish();
  // Read after Finish, because a file shorter than a mark, such as a lone FF, stays undecided
  // until the data ends.
  out.encoding = decoder.Encoding();
  return out;
}

constexpr TextEncoding kBytes = TextEncoding::kBytes;
// The encoding with a mark; UTF-8 text without one counts as kBytes.
constexpr TextEncoding kUtf8 = TextEncoding::kUtf8Mark;
constexpr TextEncoding kLe = TextEncoding::kUtf16Le;
constexpr TextEncoding kBe = TextEncoding::kUtf16Be;

// Kept apart from the text that follows because a hex escape takes in as many hex digits as it
// finds: written as one literal, the FE and a following letter a would be read as a single escape.
const std::string kLeMark = "\xFF\xFE";

// For a flawed file, text also holds what follows the flaw, since decoding goes on with the flawed
// units left out, while before_flaw stops at the flaw.
struct DecodingCase {
  const char* name;
  std::string bytes;
  TextEncoding encoding;
  std::string text;
  std::string flaw;         // the reason, empty for a valid file
  std::string before_flaw;  // the text before it
};

TEST(TextDecoderTest, MarksUnitsPairsAndFlaws) {
  // Literals with NUL bytes need the s suffix, or the string would end at the first NUL. Flaw
  // offsets count from the start of the file, mark included: after a two-byte mark and one
  // two-byte unit, the next unit is at byte 4. In the pair case, units D83D and DE00 give 0x10000
  // + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8.
  const std::vector<DecodingCase> cases = {
      {"empty file", "", kBytes, "", "", ""},
      {"no mark: the bytes are the text", "a=1\r\n\xff\xfe", kBytes, "a=1\r\n\xff\xfe", "", ""},
      {"utf-8 mark", "\xEF\xBB\xBF[boot]\r\n", kUtf8, "[boot]\r\n", "", ""},
      {"utf-8 mark alone", "\xEF\xBB\xBF", kUtf8, "", "", ""},
      {"utf-8 mark twice: the second is text", "\xEF\xBB\xBF\xEF\xBB\xBFx", kUtf8, "\xEF\xBB\xBFx",
       "", ""},
      {"two bytes of the utf-8 mark are text", "\xEF\xBB", kBytes, "\xEF\xBB", "", ""},
      {"a mark cut short is text", "\xEF\xBBx\r\n", kBytes, "\xEF\xBBx\r\n", "", ""},
      {"a mark after a space is text", " \xEF\xBB\xBF", kBytes, " \xEF\xBB\xBF", "", ""},
      {"a lone FF is text", "\xFF", kBytes, "\xFF", "", ""},
      {"FF FF is text", "\xFF\xFFz", kBytes, "\xFF\xFFz", "", ""},
      {"utf-16 le", "\xFF\xFE[\0B\0]\0\r\0\n\0"s, kLe, "[B]\r\n", "", ""},
      {"utf-16 be", "\xFE\xFF\0[\0B\0]\0\r\0\n"s, kBe, "[B]\r\n", "", ""},
      {"the byte order decides the unit", "\xFF\xFE\0a"s, kLe, "\xE6\x84\x80", "", ""},
      {"utf-16 mark alone", "\xFF\xFE", kLe, "", "", ""},
      {"two and three byte characters", "\xFF\xFE\xE9\0\xAC\x20\xFF\xFF"s, kLe,
       "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF", "", ""},
      {"a surrogate pair is one character", "\xFF\xFE\x3D\xD8\x00\xDE"s, kLe, "\xF0\x9F\x98\x80",
       "", ""},
      {"the first and the last pair", "\xFE\xFF\xD8\x00\xDC\x00\xDB\xFF\xDF\xFF"s, kBe,
       "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "", ""},
      {"NUL and Ctrl-Z units are those bytes", kLeMark + "a\0\0\0\x1a\0"s, kLe, "a\0\x1a"s, "", ""},
      {"a second mark is the character U+FEFF", "\xFF\xFE\xFF\xFE"s, kLe, "\xEF\xBB\xBF", "", ""},
      {"FF FE 00 00 is utf-16 and a NUL", "\xFF\xFE\0\0"s, kLe, "\0"s, "", ""},
      {"odd length", kLeMark + "a\0b"s, kLe, "a",
       "not valid UTF-16: an odd number of bytes at byte 4", "a"},
      {"mark and one byte", "\xFE\xFFx", kBe, "",
       "not valid UTF-16: an odd number of bytes at byte 2", ""},
      {"lone high surrogate at the end", kLeMark + "a\0\x3D\xD8"s, kLe, "a",
       "not valid UTF-16: a lone surrogate at byte 4", "a"},
      {"lone high surrogate before a character", kLeMark + "a\0\x3D\xD8\x62\0"s, kLe, "ab",
       "not valid UTF-16: a lone surrogate at byte 4", "a"},
      {"lone low surrogate", kLeMark + "a\0\x00\xDE\x62\0"s, kLe, "ab",
       "not valid UTF-16: a lone surrogate at byte 4", "a"},
      {"two high surrogates: the first is lone", "\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE"s, kLe,
       "\xF0\x9F\x98\x80", "not valid UTF-16: a lone surrogate at byte 2", ""},
      {"a lone surrogate comes before the odd byte", "\xFF\xFE\x3D\xD8x"s, kLe, "",
       "not valid UTF-16: a lone surrogate at byte 2", ""},
      {"lone surrogate, big-endian", "\xFE\xFF\0a\xD8\x3D\0b"s, kBe, "ab",
       "not valid UTF-16: a lone surrogate at byte 4", "a"},
  };
  for (const DecodingCase& c : cases) {
    // Pieces of 1 split marks and units, pieces of 2 keep units whole but split pairs, 3 and 5
    // make chunks begin in the middle of a unit, and the last size feeds each case in one chunk.
    for (const std::size_t piece : {1, 2, 3, 5, 1 << 20}) {
      const std::string label = std::string(c.name) + ", pieces of " + std::to_string(piece);
      const Decoded d = DecodeInPieces(c.bytes, piece);
      EXPECT_EQ(d.encoding, c.encoding) << label;
      EXPECT_EQ(d.text, c.text) << label;
      if (c.flaw.empty()) {
        EXPECT_TRUE(d.flaws.empty()) << label;
      } else {
        // An assertion that ends the test, as flaws[0] below must exist. Some cases hold two
        // flaws, such as a lone surrogate followed by an odd byte, and still expect one report.
        ASSERT_EQ(d.flaws.size(), 1u) << label << ": the first flaw only";
        EXPECT_EQ(d.flaws[0], c.flaw) << label;
        EXPECT_EQ(d.before_flaw, c.before_flaw) << label;
      }
    }
  }
}

// A plain file's text goes on as views into the chunk fed: the common case
// costs no copy, and the lines of a mapped file stay where they lie. Only a
// first chunk too short to tell the mark is gathered.
TEST(TextDecoderTest, PlainBytesAreNotCopied) {
  // Must outlive the views in seen, which point into it. Its first byte begins no mark, so the
  // first Feed decides the encoding without gathering anything.
  const std::string chunk = "[S]\r\nk=v\r\n";
  std::vector<std::string_view> seen;
  TextDecoder decoder([&seen](std::string_view text) { seen.push_back(text); },
                      [](const std::string&) {});
  decoder.Feed(chunk);
  decoder.Feed(chunk);
  ASSERT_EQ(seen.size(), 2u);
  // Comparing addresses, not contents, is what proves there was no copy.
  EXPECT_EQ(seen[0].data(), chunk.data());
  EXPECT_EQ(seen[1].data(), chunk.data());
  const std::string marked = "\xEF\xBB\xBF" + chunk;
  seen.clear();
  TextDecoder utf8([&seen](std::string_view text) { seen.push_back(text); },
                   [](const std::string&) {});
  utf8.Feed(marked);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data(), marked.data() + 3) << "the text right after the mark, in place";

  seen.clear();
  std::string text;
  TextDecoder short_first([&](std::string_view piece) { text.append(piece); },
                          [](const std::string&) {});
  // EF and then EF BB could still grow into the UTF-8 mark, so both are held back. The x rules the
  // mark out: the three gathered bytes are handed on first, then the rest of the chunk, which is
  // why the handler appends.
  short_first.Feed("\xEF");
  short_first.Feed("\xBB");
  EXPECT_EQ(text, "") << "still maybe a mark";
  short_first.Feed("x=1");
  EXPECT_EQ(text, "\xEF\xBBx=1");
  EXPECT_EQ(short_first.Encoding(), TextEncoding::kBytes);
}

std::string Swapped(const std::string& units) {
  std::string out = units;
  // Swaps the two bytes of each unit, so the big-endian expectation comes from the little-endian
  // one. The order of the units, and so of the halves of a pair, stays as it was.
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

TEST(AppendUtf16Test, EncodesUtf8InBothByteOrders) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string le;
  };
  // The cases sit on both sides of the points where the form changes. For U+10FFFF, taking off
  // 0x10000 leaves 0xFFFFF, whose upper and lower ten bits are both 0x3FF, giving the units DBFF
  // and DFFF.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ascii with line end", "k=v\r\n", "k\0=\0v\0\r\0\n\0"s},
      {"two bytes", "\xC3\xA9", "\xE9\0"s},
      {"three bytes", "\xE2\x82\xAC", "\xAC\x20"},
      {"the last before the surrogates", "\xED\x9F\xBF", "\xFF\xD7"},
      {"the first after them", "\xEE\x80\x80", "\x00\xE0"s},
      {"U+FFFF", "\xEF\xBF\xBF", "\xFF\xFF"},
      {"U+10000 is a pair", "\xF0\x90\x80\x80", "\x00\xD8\x00\xDC"s},
      {"U+10FFFF is a pair", "\xF4\x8F\xBF\xBF", "\xFF\xDB\xFF\xDF"},
  };
  for (const Case& c : cases) {
    // A string that already holds a byte shows that earlier content is kept, and that units may
    // start at an odd position.
    std::string le = "x";
    ASSERT_TRUE(AppendUtf16(kLe, c.utf8, le)) << c.name;
    EXPECT_EQ(le, "x" + c.le) << c.name << ": appended";
    std::string be;
    ASSERT_TRUE(AppendUtf16(kBe, c.utf8, be)) << c.name;
    EXPECT_EQ(be, Swapped(c.le)) << c.name;
  }
}

TEST(AppendUtf16Test, RefusesWhatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Several cases are well formed bit by bit and fail on their value alone: E0 9F BF comes to
  // 0x7FF, which fits two bytes, F0 8F BF BF to 0xFFFF, which fits three, and F4 90 80 80 to
  // 0x110000, one past the last character.
  const std::vector<Case> cases = {
      {"a continuation byte first", "\x80"},
      {"FF", "a\xFF"},
      {"overlong two bytes (C0)", "\xC0\x80"},
      {"overlong two bytes (C1)", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"a high surrogate", "\xED\xA0\x80"},
      {"a low surrogate", "\xED\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 begins nothing", "\xF5\x80\x80\x80"},
      {"cut short at the end", "ok\xE2\x82"},
      {"a lead byte before ascii", "\xC3("},
      {"Latin-1 text", "caf\xE9"},
  };
  for (const Case& c : cases) {
    // Only the return value is checked; on failure the string may hold the units of the characters
    // before the fault.
    std::string out;
    EXPECT_FALSE(AppendUtf16(kLe, c.bytes, out)) << c.name;
    EXPECT_FALSE(AppendUtf16(kBe, c.bytes, out)) << c.name;
  }
}

// Every character there is, encoded and decoded in odd-sized chunks (so that
// units and pairs split at every place), comes back as it went.
TEST(AppendUtf16Test, EveryCharacterRoundTrips) {
  std::string utf8;
  for (std::uint32_t code = 0; code <= 0x10FFFF; ++code) {
    // Surrogates are not characters, and AppendUtf16 would refuse the whole text because of one.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      // For example, U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (code >> 18));
      utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  for (const TextEncoding encoding : {kLe, kBe}) {
    // AppendUtf16 writes no mark, so it is put in first; without it the decoder would take the
    // file as plain bytes.
    std::string file(MarkOf(encoding));
    ASSERT_TRUE(AppendUtf16(encoding, utf8, file));
    // The two odd sizes move the chunk borders between the start and the middle of a unit. The
    // whole file, over four million bytes, goes in as one chunk, larger than the decoder's slice
    // of 1 << 20 bytes, so the slicing is tested too.
    for (const std::size_t piece : {std::size_t{4099}, std::size_t{65537}, file.size()}) {
      const Decoded d = DecodeInPieces(file, piece);
      EXPECT_EQ(d.encoding, encoding);
      EXPECT_TRUE(d.flaws.empty());
      // A plain comparison, so that a failure does not print two texts of several million bytes.
      EXPECT_TRUE(d.text == utf8) << "pieces of " << piece;
    }
  }
}

TEST(MarkOfTest, EachEncodingsMark) {
  // No mark contains a NUL, so comparing with plain literals covers all of its bytes.
  EXPECT_EQ(MarkOf(kBytes), "");
  EXPECT_EQ(MarkOf(kUtf8), "\xEF\xBB\xBF");
  EXPECT_EQ(MarkOf(kLe), "\xFF\xFE");
  EXPECT_EQ(MarkOf(kBe), "\xFE\xFF");
}

}  // namespace
}  // namespace zoruzi
