#include "files/line_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/text.h"
#include "state/text_store.h"

namespace zoruzi {
namespace {

struct Cut {
  std::vector<std::string> lines;
  std::vector<bool> too_long;
  std::vector<std::string> bytes;  // as read, line ends included
  std::string rest;                // KeepEveryByte: from the Ctrl-Z that ended the file on
};

// Feeds `bytes` in pieces of `piece` bytes, so that every rule is also seen
// across the edge of a chunk; `every_byte`: as the verbs read.
Cut CutInPieces(const std::string& bytes, std::size_t piece,
                LineEnds ends = LineEnds::kCarriageReturn, bool every_byte = false) {
  Cut cut;
  std::string buffer;
  LineCutter cutter(
      buffer,
      [&cut](const CutLine& line) {
        cut.lines.emplace_back(line.Text);
        cut.too_long.push_back(line.TooLong);
        cut.bytes.emplace_back(line.Bytes);
      },
      ends, [&cut](std::string_view line_feed) { cut.bytes.back().append(line_feed); });
  if (every_byte) cutter.KeepEveryByte([&cut](std::string_view rest) { cut.rest += rest; });
  for (std::size_t i = 0; i < bytes.size() && (every_byte || !cutter.Ended()); i += piece) {
    cutter.Feed(std::string_view(bytes).substr(i, piece));
  }
  cutter.Finish();
  return cut;
}

// The lines' bytes as read, one after another, are the file's bytes up to
// the Ctrl-Z that ends it.
std::string Joined(const std::vector<std::string>& bytes) {
  std::string all;
  for (const std::string& line : bytes) all += line;
  return all;
}
// Without a Ctrl-Z, find gives npos and substr returns the whole string.
std::string UpToCtrlZ(const std::string& bytes) { return bytes.substr(0, bytes.find('\x1a')); }

// The bytes are a std::string because some cases hold NULs. Such a literal needs the s suffix or
// an explicit length, or the string would stop at its first NUL.
struct ReadingCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LineCutterTest, ReadingRules) {
  using namespace std::string_literals;
  // Some literals are split after \x1a because a hex escape takes in the hex digits that follow
  // it: "\x1ac" would be one escape, not a Ctrl-Z and a "c".
  const std::vector<ReadingCase> cases = {
      {"empty file", "", {}},
      {"crlf lines", "a\r\nb\r\n", {"a", "b"}},
      {"last line without line end", "a\r\nb", {"a", "b"}},
      {"bare cr ends a line", "a\rb\r", {"a", "b"}},
      {"two crs give an empty line", "a\r\rb", {"a", "", "b"}},
      {"lone lf stays in the line", "a\nb\nc", {"a\nb\nc"}},
      {"lf lines read as one line", "a\nb\n", {"a\nb\n"}},
      {"cr right after an lf ends the line", "a\n\rb\r\n", {"a\n", "b"}},
      {"line ending in lf, then cr lf", "a\n\r\nb\r", {"a\n", "b"}},
      {"cr after lf and text ends", "a\nx\rb", {"a\nx", "b"}},
      {"nul is dropped", "a\0b\r\n"s, {"ab"}},
      {"nul alone still makes a line", "a\r\n\0"s, {"a", ""}},
      {"nul after cr begins the next line", "a\r\0\nb\r"s, {"a", "\nb"}},
      {"ctrl-z ends the file",
       "a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
      {"ctrl-z after a line end adds no line", "a\r\n\x1a", {"a"}},
      {"file beginning with ctrl-z",
       "\x1a"
       "a\r\n",
       {}},
      {"ctrl-z right after cr",
       "a\r\x1a"
       "b",
       {"a"}},
      {"cr lf cr lf", "\r\n\r\n", {"", ""}},
      {"lf after a cr lf begins the next line", "a\r\n\nb\r", {"a", "\nb"}},
      {"spaces are kept here", "  a b  \r\n", {"  a b  "}},
  };
  for (const ReadingCase& c : cases) {
    // Pieces of 1 part every CR from its LF, 2 and 3 shift the edges, and 1000 is longer than any
    // case, so the input arrives whole.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
      const Cut cut = CutInPieces(c.bytes, piece);
      EXPECT_EQ(cut.lines, c.lines) << c.name << ", fed in pieces of " << piece;
      // Dropped NULs are missing from the text but not from the bytes: "a\0b\r\n" reads as "ab"
      // yet must give back all five bytes.
      EXPECT_EQ(Joined(cut.bytes), UpToCtrlZ(c.bytes))
          << c.name << ", fed in pieces of " << piece << ": the bytes as read";
    }
  }
}

TEST(LineCutterTest, LineFeedRules) {
  using namespace std::string_literals;
  const std::vector<ReadingCase> cases = {
      {"lf lines", "a\nb\n", {"a", "b"}},
      {"last line without line end", "a\nb", {"a", "b"}},
      {"two lfs give an empty line", "a\n\nb", {"a", "", "b"}},
      // A NUL and a Ctrl-Z are bytes of the line, at its start, in its
      // middle and at its end, and at the start and the end of the file.
      {"nul in the middle is kept", "a\0b\n"s, {"a\0b"s}},
      {"nul at the start and end of a line", "\0a\0\nb\n"s, {"\0a\0"s, "b"}},
      {"nul alone makes a line of its own", "a\n\0\nb"s, {"a", "\0"s, "b"}},
      {"nul at the end of the file", "a\n\0"s, {"a", "\0"s}},
      {"ctrl-z in a line ends nothing", "a\nb\x1a\nc\n", {"a", "b\x1a", "c"}},
      {"ctrl-z at the start of the file", "\x1a[A]\nk=1\n", {"\x1a[A]", "k=1"}},
      {"ctrl-z alone on a line",
       "[s]\nk=v\n\x1a\n[t]\nx=1\n",
       {"[s]", "k=v", "\x1a", "[t]", "x=1"}},
      {"ctrl-z at the end of the file", "a\nb\n\x1a", {"a", "b", "\x1a"}},
      {"a cr is just a byte here", "a\rb\n", {"a\rb"}},
      {"spaces are kept here", "  a b  \n", {"  a b  "}},
      {"a cr before the lf is part of the line end", "a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"an empty crlf line", "a\n\r\nb\n", {"a", "", "b"}},
      {"cr, nul, lf: the cr and the nul stay in the line",
       std::string("a\r\0\nb\n", 6),
       {std::string("a\r\0", 3), "b"}},
      {"crlf at the very end", "a\nb\r\n", {"a", "b"}},
      {"a cr left at the end of the data", "a\nb\r", {"a", "b\r"}},
  };
  for (const ReadingCase& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
      const Cut cut = CutInPieces(c.bytes, piece, LineEnds::kLineFeed);
      EXPECT_EQ(cut.lines, c.lines) << c.name << ", fed in pieces of " << piece;
      EXPECT_EQ(Joined(cut.bytes), c.bytes)
          << c.name << ", fed in pieces of " << piece << ": the bytes as read";
    }
  }
}

// The verbs' reading: the bytes from the Ctrl-Z that ends a DOS text on are
// handed over whole, wherever the chunks are cut, and a line is not cut
// short at any length.
TEST(LineCutterTest, EveryByteKeptForTheVerbs) {
  struct Case {
    const char* name;
    std::string bytes;
    LineEnds ends;
    std::vector<std::string> lines;
    std::string rest;
  };
  const std::string long_line(3 * kMaxTextLength, 'x');
  const std::vector<Case> cases = {
      {"ctrl-z at the start", "\x1a[s]\r\n", LineEnds::kCarriageReturn, {}, "\x1a[s]\r\n"},
      {"ctrl-z in the middle",
       "a\r\n\x1a\r\nb\r\n",
       LineEnds::kCarriageReturn,
       {"a"},
       "\x1a\r\nb\r\n"},
      {"ctrl-z at the end", "a\r\nb\r\n\x1a", LineEnds::kCarriageReturn, {"a", "b"}, "\x1a"},
      {"ctrl-z right after a cr", "a\r\x1a\nb", LineEnds::kCarriageReturn, {"a"}, "\x1a\nb"},
      {"ctrl-z ending a line's text",
       "a\x1a"
       "b\r\n",
       LineEnds::kCarriageReturn,
       {"a"},
       "\x1a"
       "b\r\n"},
      {"read by LF a ctrl-z ends nothing",
       "a\n\x1a\nb\n",
       LineEnds::kLineFeed,
       {"a", "\x1a", "b"},
       ""},
      {"a line of any length, DOS",
       long_line + "\r\nb\r\n",
       LineEnds::kCarriageReturn,
       {long_line, "b"},
       ""},
      {"a line of any length, LF", "a\n" + long_line, LineEnds::kLineFeed, {"a", long_line}, ""},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                    std::size_t{1000}, std::size_t{1} << 20}) {
      const Cut cut = CutInPieces(c.bytes, piece, c.ends, true);
      const std::string what = std::string(c.name) + ", fed in pieces of " + std::to_string(piece);
      EXPECT_EQ(cut.lines, c.lines) << what;
      EXPECT_EQ(cut.too_long, std::vector<bool>(c.lines.size(), false)) << what;
      EXPECT_EQ(Joined(cut.bytes) + cut.rest, c.bytes) << what << ": every byte";
      EXPECT_EQ(cut.rest, c.rest) << what;
    }
  }
}

TEST(LineEndScanTest, LineFeedsAndNoCarriageReturnMakeAnLfFile) {
  struct Case {
    const char* name;
    std::string bytes;
    LineEnds ends;
  };
  const std::vector<Case> cases = {
      {"lf lines", "a\nb\n", LineEnds::kLineFeed},
      {"crlf lines", "a\r\nb\r\n", LineEnds::kCarriageReturn},
      {"one cr among lfs", "a\nb\nc\rd\n", LineEnds::kCarriageReturn},
      {"a cr before the first lf", "\ra\n", LineEnds::kCarriageReturn},
      {"neither", "abc", LineEnds::kCarriageReturn},
      {"empty", "", LineEnds::kCarriageReturn},
      {"a cr after a ctrl-z still counts", "a\n\x1a\r", LineEnds::kCarriageReturn},
      {"mixed: crlf lines and one lf line", "a\r\nb\nc\r\n", LineEnds::kLineFeed},
      {"mixed: lf lines and one crlf line", "a\nb\r\nc\n", LineEnds::kLineFeed},
      {"mixed, then a lone cr", "a\nb\r\nc\rd\n", LineEnds::kCarriageReturn},
      {"a lone cr before the first bare lf", "a\rb\r\nc\n", LineEnds::kCarriageReturn},
      {"mixed, ending in a cr", "a\nb\r\nc\r", LineEnds::kCarriageReturn},
      {"cr then nul then lf is a lone cr", std::string("a\r\0\nb\n", 6), LineEnds::kCarriageReturn},
      {"lf first, then crlf", "\n\r\n", LineEnds::kLineFeed},
      {"crlf first, then lf", "\r\n\n", LineEnds::kLineFeed},
      {"cr cr lf", "\r\r\n\n", LineEnds::kCarriageReturn},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
      LineEndScan scan;
      for (std::size_t i = 0; i < c.bytes.size(); i += piece) {
        scan.Look(std::string_view(c.bytes).substr(i, piece));
      }
      EXPECT_EQ(scan.Ends(), c.ends) << c.name << ", looked at in pieces of " << piece;
    }
    EXPECT_EQ(LineEndsOfWholeText(c.bytes), c.ends) << c.name << ", looked at whole";
  }
}

// The whole-text look goes sixteen bytes at a time: against the scan fed a
// byte at a time, on texts of CR LF lines with now and then a bare line feed
// or a lone carriage return, at every place around the edges of its blocks.
TEST(LineEndScanTest, WholeTextAgreesWithTheScanByteByByte) {
  std::uint32_t random = 12345;
  const auto next = [&random] {
    random = random * 1103515245 + 12345;
    return (random >> 16) & 0x7fff;
  };
  int lf_files = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::size_t size = next() % 200;
    const unsigned odd_one_in = 1 + next() % 400;  // how rare a bare LF or a lone CR is
    std::string text;
    while (text.size() < size) {
      const unsigned pick = next() % odd_one_in;
      text += pick == 0 ? "\n" : pick == 1 ? "\r" : pick < 5 ? "\r\n" : "a";
    }
    // Texts ending in a carriage return are few otherwise.
    if (round % 7 == 0) text += '\r';
    LineEndScan scan;
    for (std::size_t i = 0; i < text.size(); ++i) scan.Look(std::string_view(text).substr(i, 1));
    lf_files += scan.Ends() == LineEnds::kLineFeed ? 1 : 0;
    ASSERT_EQ(LineEndsOfWholeText(text), scan.Ends()) << "round " << round << ": " << testing::PrintToString(text);
  }
  // Both choices were made often.
  EXPECT_GT(lf_files, 500);
  EXPECT_LT(lf_files, 5500);
}

TEST(LineCutterTest, LongLinesAreFlaggedAndBounded) {
  // These two lengths sit on either side of the bound: the first just fits, the second is one byte
  // over.
  const std::string fits(kMaxTextLength, 'x');
  const std::string over(kMaxTextLength + 1, 'y');
  // Small pieces put the long line together in the buffer; one big piece
  // hands it over straight from the chunk.
  for (const std::size_t piece : {std::size_t{4096}, std::size_t{1} << 20}) {
    const Cut cut = CutInPieces(fits + "\r\n" + over + "\r\nz", piece);
    // An ASSERT, so that a wrong count stops the test before the vectors are indexed out of range.
    ASSERT_EQ(cut.lines.size(), 3u) << piece;
    EXPECT_EQ(cut.lines[0], fits) << piece;
    EXPECT_FALSE(cut.too_long[0]) << piece;
    EXPECT_TRUE(cut.too_long[1]) << piece;
    EXPECT_EQ(cut.lines[1].size(), kMaxTextLength) << piece << ": a long line is not held whole";
    EXPECT_EQ(cut.lines[2], "z") << piece;
    EXPECT_FALSE(cut.too_long[2]) << piece << ": the flag is per line";
  }
}

TEST(LineCutterTest, TheCrOfACrLfDoesNotCountTowardsTheLength) {
  // Read by LF, a line of the longest length fits with its CR LF, even
  // when the CR ends one chunk and the LF begins the next.
  const std::string fits(kMaxTextLength, 'x');
  // The second size puts the text and its CR in the first piece and starts the next with the LF.
  for (const std::size_t piece : {std::size_t{1000}, kMaxTextLength + 1}) {
    const Cut cut = CutInPieces(fits + "\r\ny\n", piece, LineEnds::kLineFeed);
    ASSERT_EQ(cut.lines.size(), 2u) << piece;
    EXPECT_FALSE(cut.too_long[0]) << piece;
    EXPECT_EQ(cut.lines[0], fits) << piece;
    EXPECT_EQ(cut.bytes[0], fits + "\r\n") << piece;
  }
}

TEST(LineCutterTest, DroppedNulsDoNotCountTowardsTheLength) {
  std::string bytes(kMaxTextLength, 'x');
  // No line end follows, so the line comes from Finish. It is ten bytes over the bound as read,
  // but exactly at it once the NULs are gone.
  bytes += std::string(10, '\0');
  const Cut cut = CutInPieces(bytes, 100);
  ASSERT_EQ(cut.lines.size(), 1u);
  EXPECT_FALSE(cut.too_long[0]);
}

TEST(LineCutterTest, BytesPaddedPastTheBoundKeepTheTextAndTheLineEnd) {
  using namespace std::string_literals;
  const std::string padded =
      std::string("a").append(LineCutter::kMaxKeptBytes, '\0').append("b\r\nc\r\n");
  for (const std::size_t piece : {std::size_t{4096}, padded.size()}) {
    const Cut cut = CutInPieces(padded, piece);
    ASSERT_EQ(cut.lines.size(), 2u) << piece;
    EXPECT_EQ(cut.lines[0], "ab") << piece;
    // Within one chunk the bytes are a view and cost nothing; put together
    // from pieces they are bounded.
    EXPECT_EQ(cut.bytes[0],
              piece == padded.size() ? padded.substr(0, padded.size() - 3) : "ab\r\n"s)
        << piece;
    EXPECT_EQ(cut.bytes[1], "c\r\n") << piece;
  }
}

// Up to four longest lines' worth (131,068 bytes) of a line's bytes as read
// are put together whole, however the chunks fall: a line of the longest
// text padded with NULs up to that keeps every NUL.
TEST(LineCutterTest, BytesUpToFourLongestLinesAreKeptWhole) {
  const std::string line = std::string(32767, 'x') + std::string(131068 - 32767 - 2, '\0') + "\r\n";
  for (const std::size_t piece : {std::size_t{4096}, std::size_t{65536}}) {
    const Cut cut = CutInPieces(line + "c\r\n", piece);
    ASSERT_EQ(cut.lines.size(), 2u) << piece;
    EXPECT_FALSE(cut.too_long[0]) << piece;
    EXPECT_EQ(cut.bytes[0].size(), line.size()) << piece;
    EXPECT_EQ(cut.bytes[0], line) << piece;
  }
}

TEST(TrimSpacesTest, RemovesSpacesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  key = value  ", "key = value"},
      {"   ", ""},
      {"", ""},
      {"\tkey", "\tkey"},
      {"key\t ", "key\t"},
      {" a  b ", "a  b"},
      {"  lead", "lead"},
      {"trail  ", "trail"},
      {"a b", "a b"},
      {"x", "x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimSpaces(in), out) << "input [" << in << "]";
}

}  // namespace
}  // namespace zoruzi
