/*
 * Checks that the first NUL character is found at the same file offset however the bytes are
 * split, and that RefuseNul agrees. Each table case goes through NulScan in several piece sizes,
 * then whole through RefuseNul, whose error must name the expected offset.
 */
#include "files/nul_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/errors.h"

namespace zoruzi {
namespace {

using namespace std::string_literals;

// The offset NulScan finds in `bytes` fed in pieces of `piece` bytes after a
// first chunk of three (which holds any mark whole).
std::int64_t ScanInPieces(const std::string& bytes, std::size_t piece) {
  NulScan scan;
  // Three bytes also end inside the first UTF-16 unit after its mark, so the scan must carry that
  // unit's first byte into the next chunk.
  const std::size_t first = std::min<std::size_t>(3, bytes.size());
  if (const std::int64_t at = scan.Feed(std::string_view(bytes).substr(0, first)); at >= 0) {
    return at;
  }
  for (std::size_t i = first; i < bytes.size(); i += piece) {
    if (const std::int64_t at = scan.Feed(std::string_view(bytes).substr(i, piece)); at >= 0) {
      return at;
    }
  }
  return -1;
}

TEST(NulScanTest, FindsTheFirstNulCharacterInTheFilesEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t offset;
  };
  // Offsets count the mark: three mark bytes and "[s]" put the NUL at 6. The s suffix keeps bytes
  // behind an embedded zero, where a plain literal's conversion would stop.
  const std::vector<Case> cases = {
      {"no NUL", "[s]\r\nk=v\r\n", -1},
      {"at the start", "\0[s]\n"s, 0},
      {"in the middle", "[s]\nk=\0v\n"s, 6},
      {"at the end", "[s]\n\0"s, 4},
      {"behind a UTF-8 mark", "\xef\xbb\xbf[s]\0"s, 6},
      {"UTF-16 LE text has zero bytes but no NUL", "\xff\xfe[\0s\0]\0"s, -1},
      {"UTF-16 LE, a unit U+0000", "\xff\xfe[\0\0\0s\0"s, 4},
      {"UTF-16 BE, a unit U+0000 at the end", "\xfe\xff\0[\0\0"s, 4},
      {"UTF-16, two zero bytes across two units are no NUL",
       "\xff\xfe"
       "A\0\0B"s,
       -1},
      {"UTF-16, a unit U+0100 then U+0000", "\xff\xfe\0\1\0\0"s, 4},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
      EXPECT_EQ(ScanInPieces(c.bytes, piece), c.offset) << c.name << ", in pieces of " << piece;
    }
    try {
      RefuseNul(c.bytes);
      // Reached only when nothing was thrown, so a case with a NUL fails here; a wrongly refused
      // one fails on Cause below.
      EXPECT_EQ(c.offset, -1) << c.name << ": refused";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number, kIllegalFunctionCall) << c.name;
      EXPECT_EQ(error.Cause, "holds a NUL byte (at offset " + std::to_string(c.offset) +
                                 "), so it is no text file")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace zoruzi
