/*
 * Checks the loading of INI and pattern text from memory, with no file opened. The two outcome
 * helpers make the tables, run one load and turn what it throws into a number, so that tables of
 * cases can name the result they expect. Many tests load the same text by two ways (chunks against
 * bytes that stay put, the one pass against the cutter) and compare the resulting tables. Others
 * write the loaded lines back and compare the bytes with the source. A text loaded through
 * LoadIniBytes has to outlive its state, since the lines may be views into it.
 */
#include "files/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/encoding.h"
#include "files/line_reader.h"
#include "files/writer.h"
#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

using testing::ReaderOf;

// The last line has its end too, so the text holds exactly `count` lines: ManyLines(1200) + "x" is
// 1201 lines, not 1200 with a longer last one.
std::string ManyLines(int count, const std::string& line = "k=v") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

// Returns the number of the run-time error LoadIniText throws, 0 for none,
// -1 for the limit report.
int IniOutcome(RunState& s, const std::string& text) {
  // The line ends are left as the new state has them, which is the DOS rules: by LF the limit
  // would rise to kLfFileLineLimit and the 1201-line cases would load.
  CreateTables(s);
  try {
    // Pieces of 4096 bytes are far shorter than the longest line, so a line of 32,767 bytes spans
    // at least eight of them and has to be put together by the cutter.
    LoadIniText(s, ReaderOf(text, 4096));
  } catch (const LimitExceeded&) {
    return -1;
  } catch (const RunTimeError& e) {
    return e.Number;
  }
  return 0;
}

// PatternOutcome is IniOutcome for a pattern. The snapshot is taken before the load, as LoadFiles
// does, because references are expanded while the lines are stored. No line ends are set here:
// LoadPatternText chooses them from the text.
int PatternOutcome(RunState& s, const std::string& text, const std::vector<std::string>& env = {}) {
  CreateTables(s);
  TakeEnvSnapshot(s, env);
  try {
    LoadPatternText(s, ReaderOf(text, 4096));
  } catch (const LimitExceeded&) {
    return -1;
  } catch (const RunTimeError& e) {
    return e.Number;
  }
  return 0;
}

// Trimming takes spaces but not tabs. A line of spaces alone keeps its slot as an empty text, so
// slot numbers stay line numbers, and a last line without a line end counts like the others: 4
// lines, with the sentinel in slot 5.
TEST(LoadIniTextTest, StoresTrimmedLinesAndTheSentinel) {
  RunState s;
  ASSERT_EQ(IniOutcome(s, "  key = value  \r\n   \r\n\tTab \r\n[Sect]"), 0);
  EXPECT_EQ(s.RecordsRead, 4);
  EXPECT_EQ(s.IniCount, 5);
  EXPECT_EQ(s.IniLines[1], "key = value");
  EXPECT_EQ(s.IniLines[2], "");
  EXPECT_EQ(s.IniLines[3], "\tTab");
  EXPECT_EQ(s.IniLines[4], "[Sect]");
  EXPECT_EQ(s.IniLines[5], "EOF");
}

// No byte means no line, not one empty line: RecordsRead is 0 and the sentinel takes slot 1, which
// makes IniCount 1.
TEST(LoadIniTextTest, EmptyFile) {
  RunState s;
  ASSERT_EQ(IniOutcome(s, ""), 0);
  EXPECT_EQ(s.RecordsRead, 0);
  EXPECT_EQ(s.IniCount, 1);
  EXPECT_EQ(s.IniLines[1], "EOF");
}

TEST(LoadIniTextTest, Limits) {
  struct Case {
    const char* name;
    std::string text;
    int outcome;
  };
  // Both lengths sit at the edge of the check: 32,767 bytes load and 32,768 do not.
  const std::string too_long(kMaxTextLength + 1, 'x');
  const std::string longest(kMaxTextLength, 'x');
  const std::vector<Case> cases = {
      {"1200 lines pass", ManyLines(1200), 0},
      {"1201 lines are refused", ManyLines(1201), -1},
      {"1201 lines without a last line end", ManyLines(1200) + "x", -1},
      {"a line of 32767 bytes passes", longest + "\r\n", 0},
      {"a line of 32768 bytes is 14", "a\r\n" + too_long + "\r\nb\r\n", 14},
      {"32768 bytes counted before trimming", " " + longest + "\r\n", 14},
      {"the limit wins over a long line", too_long + "\r\n" + ManyLines(1200), -1},
      {"a long line past the limit", ManyLines(1201) + too_long, -1},
  };
  for (const Case& c : cases) {
    RunState s;
    EXPECT_EQ(IniOutcome(s, c.text), c.outcome) << c.name;
    if (c.outcome == -1) {
      // LoadText sets LimitError just before it throws; 1 stands for the INI file and 2 for the
      // pattern.
      EXPECT_EQ(s.LimitError, 1) << c.name;
    }
  }
}

TEST(LoadIniTextTest, FailuresSayWhereAndHowMany) {
  RunState s;
  CreateTables(s);
  try {
    LoadIniText(s, ReaderOf("a\r\n" + std::string(kMaxTextLength + 1, 'x') + "\r\n", 4096));
    // Reached when nothing was thrown; without it a load that wrongly succeeds would skip the
    // handler's checks and pass.
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Number, 14);
    EXPECT_EQ(e.Line, 2);
    EXPECT_EQ(e.Cause, "longer than 32,767 bytes");
  }
  // Past the limit the lines are still counted, to give the true figure.
  RunState over;
  CreateTables(over);
  try {
    LoadIniText(over, ReaderOf(ManyLines(1350), 4096));
    ADD_FAILURE() << "no limit";
  } catch (const LimitExceeded& e) {
    EXPECT_EQ(e.Lines, 1350);
    // 1350 lines of 5 bytes are 6,750 bytes, far below the 64 MiB at which counting stops, so the
    // end is reached and the figure is the whole count.
    EXPECT_TRUE(e.Counted);
  }
}

TEST(LoadIniTextTest, LfFileIsCutAtLineFeeds) {
  RunState s;
  CreateTables(s);
  // The scan uses up its reader, so the load below gets a new one over the same text. No carriage
  // return stands in it, so the scan has to read to the end before it can settle on line feeds.
  s.IniLineEnds = ScanLineEnds(ReaderOf("  [A]  \nk=1\n\nlast", 3));
  ASSERT_EQ(s.IniLineEnds, LineEnds::kLineFeed);
  LoadIniText(s, ReaderOf("  [A]  \nk=1\n\nlast", 3));
  EXPECT_EQ(s.RecordsRead, 4);
  EXPECT_EQ(s.IniLines[1], "[A]");
  EXPECT_EQ(s.IniLines[3], "");
  EXPECT_EQ(s.IniLines[4], "last");
  // The spaces trimmed from the first line come back because a load by LF sets WriteKeptBytes, and
  // the writer then uses each entry's bytes instead of its text.
  EXPECT_EQ(testing::WrittenText(s), "  [A]  \nk=1\n\nlast") << "each line as it was read";
}

// A file exactly at its limit still needs a slot for the sentinel: 1200 lines put it in slot 1201.
TEST(LoadIniTextTest, FullFileHasItsSentinelPastTheLastSlot) {
  RunState s;
  ASSERT_EQ(IniOutcome(s, ManyLines(1200)), 0);
  EXPECT_EQ(s.IniCount, 1201);
  EXPECT_EQ(s.IniLines[1201], "EOF");
}

// Loading from bytes that stay put (the mapped file) gives what reading
// gives, outcome and lines alike, and keeps whole lines where they lie.
TEST(LoadIniBytesTest, AgreesWithReadingAndKeepsLinesInPlace) {
  struct Case {
    const char* name;
    std::string text;
    bool all_in_place;  // every non-empty line is a view into the text
  };
  // Texts with a NUL give their length, as a literal would otherwise end at the first one:
  // "ab\0cd\r\n" is 7 bytes and "ef\r\n" is 4, hence 11. The UTF-16 text is a mark of 2 bytes and
  // five units, hence 12, and 13 with the odd byte.
  const std::vector<Case> cases = {
      {"plain lines", "[S]\r\n  a = 1  \r\nb\r\n", true},
      {"no line end at the end", "[S]\r\nlast", false},
      {"LF inside a line, CR alone", std::string("a\nb\rc\r\n"), true},
      {"NUL inside a line", std::string("ab\0cd\r\nef\r\n", 11), false},
      {"Ctrl-Z ends the file", std::string("a\r\nb\x1a\r\nc\r\n"), true},
      {"longest line", std::string(kMaxTextLength, 'x') + "\r\n", true},
      {"one byte too long", std::string(kMaxTextLength + 1, 'x') + "\r\n", false},
      {"at the limit", ManyLines(1200), true},
      {"over the limit", ManyLines(1201), false},
      {"behind a UTF-8 mark", "\xEF\xBB\xBF[S]\r\n  a = 1  \r\n", true},
      {"UTF-16, decoded", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12), false},
      {"UTF-16 of odd length", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0x", 13), false},
  };
  for (const Case& c : cases) {
    // With FastLoading the one pass is tried first and may decline the text; without it
    // LoadIniBytes goes straight to the cutter. Both have to match what reading in chunks gives.
    for (const bool fast : {true, false}) {
      RunState read;
      const int read_outcome = IniOutcome(read, c.text);
      RunState mapped;
      mapped.FastLoading = fast;
      CreateTables(mapped);
      int mapped_outcome = 0;
      try {
        LoadIniBytes(mapped, c.text);
      } catch (const LimitExceeded&) {
        mapped_outcome = -1;
      } catch (const RunTimeError& e) {
        mapped_outcome = e.Number;
      }
      EXPECT_EQ(mapped_outcome, read_outcome) << c.name;
      // This holds after a limit report as well: LoadIni then sets IniCount to IniLimit + 1, so
      // 1201 lines against a limit of 1200 give 1201.
      EXPECT_EQ(mapped.IniCount, read.IniCount) << c.name;
      EXPECT_EQ(mapped.RecordsRead, read.RecordsRead) << c.name;
      // After a failure the table is filled at most up to the line that failed, so the outcome and
      // the counts are what is left to compare.
      if (mapped_outcome != 0) continue;
      for (int i = 1; i <= mapped.RecordsRead; ++i) {
        const std::string_view line = mapped.IniLines[static_cast<std::size_t>(i)];
        EXPECT_EQ(line, read.IniLines[static_cast<std::size_t>(i)]) << c.name << ", line " << i;
#ifndef ZORUZI_SANITIZE
        const char* const first = c.text.data();
        const char* const end = first + c.text.size();
        // Lines are views into the bytes; one that lost a NUL, or (the
        // general way) ran to the end of the data, was put together
        // elsewhere, and is kept as a copy.
        const bool inside = line.data() >= first && line.data() + line.size() <= end;
        // An empty line is left out because it has no byte whose place could be checked.
        if (c.all_in_place && !line.empty()) {
          EXPECT_TRUE(inside) << c.name << ", line " << i;
        }
        if (line == "abcd" || (line == "last" && !fast)) {
          EXPECT_FALSE(inside) << c.name << ", line " << i;
        }
#endif
      }
    }
  }
}

// Lines of 0 to `longest` bytes, each ended by `end`: a line end at every
// place of a block that the one pass looks at whole.
std::string LinesOfEveryLength(std::size_t longest, const std::string& end) {
  std::string text;
  // Length 0 counts too, so there are longest + 1 lines: 99 gives 100 lines, a pattern's DOS
  // limit. Neighbouring lines use different letters, so a line taken from the wrong place shows in
  // the comparison.
  for (std::size_t n = 0; n <= longest; ++n)
    text += std::string(n, static_cast<char>('a' + n % 26)) + end;
  return text;
}

// The one pass that loads a common file against the general way, for both
// kinds of line ends: the same lines, bytes, counts and outcome, including
// the files it leaves to the general way.
TEST(LoadIniBytesTest, OnePassAgreesWithTheGeneralWay) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"DOS lines, spaces trimmed", "[S]\r\n  a = 1  \r\nb\r\n"},
      {"LF lines and an empty one", "[S]\nk=v\n\n  x  \n"},
      {"LF and CR LF mixed, no end at the end", "mixed\r\nlf\ncrlf\r\nlast"},
      {"a lone CR inside", "a\rb\r\nc\n"},
      {"a CR at the end", "a\nb\r"},
      {"an LF then a CR", "a\n\r"},
      {"nothing", ""},
      {"empty lines only", "\r\n\r\n"},
      {"a lone LF", "\n"},
      {"behind a UTF-8 mark", "\xEF\xBB\xBF[S]\nk=v\r\n"},
      {"a mark cut short", "\xEF\xBB"},
      {"UTF-16", std::string("\xFF\xFE[\0S\0]\0\n\0", 10)},
      {"longest line", std::string(kMaxTextLength, 'x') + "\n"},
      {"one byte too long", "a\r\n" + std::string(kMaxTextLength + 1, 'x') + "\r\n"},
      {"at the limit", ManyLines(1200)},
      {"over the limit", ManyLines(1201)},
      {"a NUL", std::string("a\r\nb\0c\r\n", 8)},
      {"a Ctrl-Z", "a\r\nb\x1a\r\nc\r\n"},
      {"CR LF lines of every length to 100", LinesOfEveryLength(100, "\r\n")},
      {"LF lines of every length to 100, the last with no end",
       LinesOfEveryLength(100, "\n") + std::string(70, 'z')},
  };
  for (const auto& [name, text] : cases) {
    // Each text is read by both rules, whatever a scan of it would choose. So 1201 lines are
    // refused by the DOS rules but load by LF, where the limit rises, and the LF lines of every
    // length become, by the DOS rules, one line of 5,221 bytes.
    for (const LineEnds ends : {LineEnds::kCarriageReturn, LineEnds::kLineFeed}) {
      RunState ways[2];
      int outcomes[2] = {0, 0};
      for (int way = 0; way < 2; ++way) {
        RunState& s = ways[way];
        // Way 0 tries the one pass, way 1 never does; the rest of the setup is the same, so a
        // difference between the two states comes from the way of loading.
        s.FastLoading = way == 0;
        CreateTables(s);
        s.IniLineEnds = ends;
        try {
          LoadIniBytes(s, text);
        } catch (const LimitExceeded&) {
          outcomes[way] = -1;
        } catch (const RunTimeError& e) {
          outcomes[way] = e.Number;
        }
      }
      const std::string where =
          std::string(name) + (ends == LineEnds::kLineFeed ? ", read by LF" : ", DOS rules");
      const RunState& fast = ways[0];
      const RunState& general = ways[1];
      // A mismatch ends the test here, since the comparisons below make sense only when both ways
      // ended alike.
      ASSERT_EQ(outcomes[0], outcomes[1]) << where;
      EXPECT_EQ(fast.IniCount, general.IniCount) << where;
      EXPECT_EQ(fast.RecordsRead, general.RecordsRead) << where;
      // LoadIniBytes raises the limit of a file read by LF before it chooses a way, so the one
      // pass must work with the raised limit too.
      EXPECT_EQ(fast.IniLimit, general.IniLimit) << where;
      if (outcomes[0] != 0) continue;
      EXPECT_EQ(fast.IniEncoding, general.IniEncoding) << where;
      // The counts are made when reading by LF. The text "mixed\r\nlf\ncrlf\r\nlast" then has two
      // lines ending in CR LF and one in LF; its last line has no end and adds to neither count.
      EXPECT_EQ(fast.IniCrLfLines, general.IniCrLfLines) << where;
      EXPECT_EQ(fast.IniLfLines, general.IniLfLines) << where;
      EXPECT_EQ(fast.WriteKeptBytes, general.WriteKeptBytes) << where;
      // IniCount is one more than RecordsRead, so the sentinel's slot is compared along with the
      // lines.
      for (int i = 1; i <= general.IniCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        EXPECT_EQ(fast.IniLines[slot].Text(), general.IniLines[slot].Text()) << where << ", line " << i;
        EXPECT_EQ(fast.IniLines[slot].Bytes(), general.IniLines[slot].Bytes())
            << where << ", line " << i;
      }
      EXPECT_EQ(testing::WrittenText(fast), testing::WrittenText(general)) << where;
    }
  }
}

TEST(LoadPatternTextTest, Limits) {
  struct Case {
    const char* name;
    std::string text;
    int outcome;
  };
  // As for the INI file, the limit report wins over a bad line: "%" and 100 more lines are 101, so
  // the result is -1 and not 5. Within the limit, the earlier of two bad lines decides which error
  // is thrown.
  const std::vector<Case> cases = {
      {"100 lines pass", ManyLines(100), 0},
      {"101 lines are refused", ManyLines(101), -1},
      {"a lone percent is 5", "a\r\nx=%TEMP\r\n", 5},
      {"a percent as the last character is 5", "x=%\r\n", 5},
      {"the limit wins over a lone percent", "%\r\n" + ManyLines(100), -1},
      {"the first failure wins: 5 before 14",
       "%\r\n" + std::string(kMaxTextLength + 1, 'x') + "\r\n", 5},
      {"the first failure wins: 14 before 5", std::string(kMaxTextLength + 1, 'x') + "\r\n%\r\n",
       14},
      {"an expansion too long is 14", "%BIG%" + std::string(10, 'y') + "\r\n", 14},
      {"leading spaces count before trimming: 14", "      %BIG%" + std::string(1, 'y') + "\r\n",
       14},
      {"the same line without its spaces fits", "%BIG%" + std::string(1, 'y') + "\r\n", 0},
  };
  // The value is 32,762 bytes long. Ten more bytes make 32,772, too long. Six leading spaces and
  // one more byte make 32,769, too long as well, since the length is checked before trimming;
  // without the spaces the line is 32,763 bytes and fits.
  const std::vector<std::string> env = {"BIG=" + std::string(kMaxTextLength - 5, 'v')};
  for (const Case& c : cases) {
    RunState s;
    EXPECT_EQ(PatternOutcome(s, c.text, env), c.outcome) << c.name;
    if (c.outcome == -1) {
      EXPECT_EQ(s.LimitError, 2) << c.name;
    }
  }
}

// The value itself begins with a space. The line expands to three spaces, C:\TMP\X and two spaces,
// and trimming after that removes them all; trimming first would leave the value's own space in
// the stored line.
TEST(LoadPatternTextTest, ExpandsBeforeTrimming) {
  RunState s;
  ASSERT_EQ(PatternOutcome(s, "  %TEMP%\\X  \r\n\r\n", {"TEMP= C:\\TMP"}), 0);
  EXPECT_EQ(s.PatternCount, 3);
  EXPECT_EQ(s.PatternLines[1], "C:\\TMP\\X");
  EXPECT_EQ(s.PatternLines[2], "");
  EXPECT_EQ(s.PatternLines[3], "EOF");
}

// A pattern without a byte loads without an error and leaves the sentinel in slot 1, as an empty
// INI file does.
TEST(LoadPatternTextTest, EmptyPattern) {
  RunState s;
  ASSERT_EQ(PatternOutcome(s, ""), 0);
  EXPECT_EQ(s.PatternCount, 1);
  EXPECT_EQ(s.PatternLines[1], "EOF");
}

// The one pass that loads a plain pattern held whole against the cutter:
// the same lines, count, limit and outcome, including the patterns it leaves
// to the cutter. Read 4 KiB at a time, a long pattern comes in pieces that
// the one pass joins.
TEST(LoadPatternTextTest, OnePassAgreesWithTheCutter) {
  // LoadPattern tries the one pass only when it met the end of the text while choosing the line
  // ends. CR LF lines of every length to 99 are 4,950 bytes and 200 of line ends, 5,150 in all, so
  // they arrive in two pieces. The 151 LF lines load because a pattern read by LF gets the higher
  // limit.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"DOS lines, spaces trimmed", "[AddLine]\r\n  [A]  \r\nk = 1 \r\n"},
      {"LF lines and empty ones", "[AddLine]\n\n[A]\nk=1\n\n"},
      {"LF and CR LF mixed, no end at the end", "[AddLine]\r\n[A]\nk=1\r\nlast"},
      {"a line feed inside a DOS line", "a\nb\rc\r\n"},
      {"a CR at the end", "a\nb\r"},
      {"nothing", ""},
      {"behind a UTF-8 mark", "\xEF\xBB\xBF[AddLine]\r\n[A]\r\n"},
      {"UTF-16", std::string("\xFF\xFE[\0A\0]\0\r\0\n\0", 12)},
      {"a reference", "[AddLine]\r\n[A]\r\nk=%V%\r\n"},
      {"a NUL", std::string("a\r\nb\0c\r\n", 8)},
      {"a Ctrl-Z", "a\r\nb\x1a\r\nc\r\n"},
      {"at the limit", ManyLines(100)},
      {"over the limit", ManyLines(101)},
      {"LF lines past the DOS limit", LinesOfEveryLength(150, "\n")},
      {"the longest line", std::string(kMaxTextLength, 'x') + "\r\n"},
      {"a line one byte too long", "a\r\n" + std::string(kMaxTextLength + 1, 'x') + "\r\n"},
      {"CR LF lines of every length to 99", LinesOfEveryLength(99, "\r\n")},
      // Left to the cutter once joined: it then reads the one joined chunk.
      {"a reference after many pieces", LinesOfEveryLength(99, "\r\n") + "k=%V%\r\n"},
      {"a NUL after many pieces", LinesOfEveryLength(99, "\r\n") + std::string("b\0c\r\n", 5)},
  };
  for (const auto& [name, text] : cases) {
    RunState ways[2];
    int outcomes[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      // Set before PatternOutcome runs, because LoadPattern looks at it during the load. The
      // snapshot with V is the same for both ways.
      ways[way].FastLoading = way == 0;
      outcomes[way] = PatternOutcome(ways[way], text, {"V=x"});
    }
    const RunState& fast = ways[0];
    const RunState& cut = ways[1];
    ASSERT_EQ(outcomes[0], outcomes[1]) << name;
    EXPECT_EQ(fast.PatternCount, cut.PatternCount) << name;
    EXPECT_EQ(fast.PatternLimit, cut.PatternLimit) << name;
    EXPECT_EQ(fast.LimitError, cut.LimitError) << name;
    if (outcomes[0] == 0) {
      // The tables are compared whole, so a slot one way fills and the other does not is a
      // difference too, as is a sentinel in another place.
      EXPECT_EQ(fast.PatternLines, cut.PatternLines) << name;
    }
  }
}

// `text` (UTF-8) as a file of `encoding`, mark first.
std::string InEncoding(TextEncoding encoding, const std::string& text) {
  std::string file(MarkOf(encoding));
  if (IsUtf16(encoding)) {
    // Checked here so that a text that could not be converted fails at this step and is not taken
    // for a fault in loading.
    EXPECT_TRUE(AppendUtf16(encoding, text, file));
  } else {
    file += text;
  }
  return file;
}

constexpr TextEncoding kAllEncodings[] = {TextEncoding::kBytes, TextEncoding::kUtf8Mark,
                                          TextEncoding::kUtf16Le, TextEncoding::kUtf16Be};

TEST(LoadIniTextTest, EveryEncodingGivesTheSameLines) {
  using namespace std::string_literals;
  // The mark is no part of line 1: not of its trimming, nor of a header on it.
  const std::string text = "  [boot]  \r\nk=\xC3\xA9\xF0\x9F\x98\x80\r\n\0\tt \r\n\x1a[after]"s;
  for (const TextEncoding encoding : kAllEncodings) {
    const std::string label = "encoding " + std::to_string(static_cast<int>(encoding));
    RunState s;
    ASSERT_EQ(IniOutcome(s, InEncoding(encoding, text)), 0) << label;
    EXPECT_EQ(s.IniEncoding, encoding) << label;
    ASSERT_EQ(s.RecordsRead, 3) << label << ": a Ctrl-Z ends the decoded text";
    EXPECT_EQ(s.IniLines[1], "[boot]") << label;
    // The four-byte character takes a surrogate pair in UTF-16, and the decoder has to join the
    // two units into the same four bytes of UTF-8.
    EXPECT_EQ(s.IniLines[2], "k=\xC3\xA9\xF0\x9F\x98\x80") << label;
    EXPECT_EQ(s.IniLines[3], "\tt") << label << ": a NUL unit is dropped";
  }
}

// Written back through the bytes each line was read as, a table gives the
// file's bytes again, whatever its line ends, encoding or way of loading;
// the bytes of a mapped file are views into it, and its text a view into
// them, not a second copy.
TEST(KeptBytesTest, WriteTheFileBackExactly) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;  // UTF-8, before encoding
  };
  // What trimming or cutting takes out of a text has to be found again in the bytes: outer spaces,
  // dropped NULs, a missing last line end, and a line feed or carriage return that ends no line
  // under the rules chosen.
  const std::vector<Case> cases = {
      {"CR LF lines", "[S]\r\n  a = 1  \r\n\r\n\tb\t \r\n"},
      {"LF lines", "[S]\n  a = 1  \n\n\tb\t \n"},
      {"mixed line ends", "[S]\n  a = 1  \r\n\nb\r\nc\n"},
      {"no line end at the end, CR LF", "[S]\r\n  last  "},
      {"no line end at the end, LF", "[S]\n  last  "},
      {"no line end at all", "  only  "},
      {"CR alone, LF inside a line", "a\rb\nc\r\r\n"},
      {"NULs inside a line", "ab\0cd\r\n\0\r\nef"s},
      {"an empty file", ""},
      {"characters past ASCII", "k=\xC3\xA9\xF0\x9F\x98\x80  \r\n"},
  };
  for (const Case& c : cases) {
    for (const TextEncoding encoding : kAllEncodings) {
      const std::string file = InEncoding(encoding, c.text);
      // Mapped (one chunk) and read in chunks small enough to split every
      // CR LF and every line.
      for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        const std::string label = std::string(c.name) + ", encoding " +
                                  std::to_string(static_cast<int>(encoding)) + ", " +
                                  (piece == 0 ? "mapped" : "in pieces of " + std::to_string(piece));
        RunState s;
        CreateTables(s);
        // The line ends are chosen from the encoded file, as LoadIniFile chooses them, and not
        // given by the case, so a wrong choice for an encoding would show here as well.
        s.IniLineEnds = ScanLineEnds(ReaderOf(file));
        if (piece == 0) {
          LoadIniBytes(s, file);
        } else {
          // In pieces of one byte the line feed of a CR LF comes after its line was cut at the
          // carriage return and stored. The end_grew rule then stores the line's bytes again with
          // the line feed added; otherwise it would be missing from the written file.
          LoadIniText(s, ReaderOf(file, piece));
        }
        // Loading sets this for a file read by LF but leaves it alone under the DOS rules, so it
        // is set here for both; the writer then uses the kept bytes in each case.
        s.WriteKeptBytes = true;
        std::string written;
        WriteIniLines(s, [&written](std::string_view bytes) { written.append(bytes); });
        EXPECT_EQ(written, file) << label;
#ifndef ZORUZI_SANITIZE
        // Places are worth checking for a mapped file that needs no decoding: lines read in chunks
        // are copied, and those of a UTF-16 file are decoded text that lies nowhere in the file.
        if (piece != 0 || IsUtf16(encoding)) continue;
        for (int i = 1; i <= s.RecordsRead; ++i) {
          const IniLineEntry& entry = s.IniLines[static_cast<std::size_t>(i)];
          const auto within = [](std::string_view part, std::string_view whole) {
            return part.data() >= whole.data() &&
                   part.data() + part.size() <= whole.data() + whole.size();
          };
          // Only a last line without a line end is put together in a buffer.
          if (EndsItsLine(s.IniLineEnds, entry.Bytes())) {
            EXPECT_TRUE(within(entry.Bytes(), file)) << label << ", line " << i;
          }
          // A line that lost a NUL has a text that differs from its bytes, so KeptLine stores the
          // two apart; without a NUL the text is a part of the bytes.
          if (!entry.Text().empty() && entry.Bytes().find('\0') == std::string_view::npos) {
            EXPECT_TRUE(within(entry.Text(), entry.Bytes())) << label << ", line " << i;
          }
        }
#endif
      }
    }
  }
}

// Assigning a text to an entry (a line the run puts in, a deleted one)
// leaves no bytes of the line that was there: the writer writes the text.
TEST(KeptBytesTest, LinesPutInAreWrittenAsTheirText) {
  RunState s;
  CreateTables(s);
  const std::string file = "[S]\n  a  \nlast";
  s.IniLineEnds = ScanLineEnds(ReaderOf(file));
  LoadIniBytes(s, file);
  s.WriteKeptBytes = true;
  IniLine(s, 2) = "put";
  // The file has three lines, so IniCount is 4 and names the sentinel's slot. The added line takes
  // that slot, and the sentinel has to be put back one further on, in slot 5, for the table to end
  // properly.
  PutLine(s.IniLines, s.IniCount, std::string_view("added"));
  PutLine(s.IniLines, ++s.IniCount, s.EofSentinel);
  std::string written;
  WriteIniLines(s, [&written](std::string_view bytes) { written.append(bytes); });
  EXPECT_EQ(written, "[S]\nput\nlast\nadded\n")
      << "a last line without its end gets one when a line follows it";
}

TEST(LoadIniTextTest, LimitsCountTheDecodedText) {
  struct Case {
    const char* name;
    std::string file;
    int outcome;
  };
  const std::string longest(kMaxTextLength, 'x');
  std::string euros;  // 10,923 characters of three bytes: one byte too many
  for (int i = 0; i < 10923; ++i) euros += "\xE2\x82\xAC";
  // The limit applies to decoded bytes, not to the file's. The mark and 32,767 bytes are 32,770 in
  // the file and pass. The 10,923 characters take 21,846 bytes of UTF-16 but 32,769 of UTF-8, so
  // they fail.
  const std::vector<Case> cases = {
      {"the mark is not counted", "\xEF\xBB\xBF" + longest, 0},
      {"a line of 32767 bytes is 65534 of UTF-16",
       InEncoding(TextEncoding::kUtf16Le, longest + "\r\n"), 0},
      {"three bytes of UTF-8 to two of UTF-16", InEncoding(TextEncoding::kUtf16Be, euros), 14},
      {"1200 lines in UTF-16", InEncoding(TextEncoding::kUtf16Le, ManyLines(1200)), 0},
      {"1201 lines in UTF-16", InEncoding(TextEncoding::kUtf16Be, ManyLines(1201)), -1},
  };
  for (const Case& c : cases) {
    RunState s;
    EXPECT_EQ(IniOutcome(s, c.file), c.outcome) << c.name;
  }
}

// A flaw of the UTF-16 fails like a bad line in the line that holds it.
TEST(LoadIniTextTest, InvalidUtf16FailsInItsLine) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string file;
    int outcome;
  };
  const std::string le = "\xFF\xFE";
  const std::string lone = "\x3D\xD8";  // a high surrogate, little-endian
  // InEncoding puts a mark first; the two bytes are cut off because each case begins with its own
  // mark, and one in the middle would be read as text.
  const std::string too_long =
      InEncoding(TextEncoding::kUtf16Le, std::string(kMaxTextLength + 1, 'x')).substr(2);
  const auto units = [](const std::string& text) {
    return InEncoding(TextEncoding::kUtf16Le, text).substr(2);
  };
  const std::vector<Case> cases = {
      {"a lone surrogate", le + units("a\r\n") + lone + units("b\r\n"), 5},
      {"an odd byte after the last line", le + units("a\r\n") + "x", 5},
      {"a long line before the flaw wins", le + too_long + units("\r\n") + lone, 14},
      {"the flaw before a long line wins", le + lone + units("\r\n") + too_long, 5},
      {"the limit wins over a flaw", le + lone + units(ManyLines(1201)), -1},
      {"a flaw after a Ctrl-Z is no part of the file",
       le + units("a\x1a") + "\x00\xDE"s + lone + "x", 0},
      {"a flaw past the limit: the limit wins", le + units(ManyLines(1201)) + lone, -1},
  };
  for (const Case& c : cases) {
    RunState s;
    EXPECT_EQ(IniOutcome(s, c.file), c.outcome) << c.name;
  }
}

// The line ends are chosen from the decoded text: U+0D0A is no carriage
// return, though one of its bytes is 0D; U+000D is one in either byte order.
TEST(LoadIniTextTest, LineEndsAreThoseOfTheDecodedText) {
  struct Case {
    const char* name;
    TextEncoding encoding;
    std::string text;
    LineEnds ends;
  };
  const std::vector<Case> cases = {
      {"LF in UTF-16 LE", TextEncoding::kUtf16Le, "[A]\nk=\xE0\xB4\x8A\n", LineEnds::kLineFeed},
      {"LF in UTF-16 BE", TextEncoding::kUtf16Be, "[A]\nk=\xE0\xB4\x8A\n", LineEnds::kLineFeed},
      {"CR LF in UTF-16 BE", TextEncoding::kUtf16Be, "[A]\r\nk=1\r\n", LineEnds::kCarriageReturn},
      {"LF behind a UTF-8 mark", TextEncoding::kUtf8Mark, "[A]\nk=1\n", LineEnds::kLineFeed},
  };
  for (const Case& c : cases) {
    const std::string file = InEncoding(c.encoding, c.text);
    RunState s;
    CreateTables(s);
    // Pieces of three bytes split the two-byte units of UTF-16 between chunks, so the decoder has
    // to carry half a unit over to the next one, in the scan and in the load alike.
    s.IniLineEnds = ScanLineEnds(ReaderOf(file, 3));
    EXPECT_EQ(s.IniLineEnds, c.ends) << c.name;
    LoadIniText(s, ReaderOf(file, 3));
    TakeEnvSnapshot(s, {});
    LoadPatternText(s, ReaderOf(InEncoding(c.encoding, "[AddLine]\n[A]\nx=1\n"), 3));
    // Three lines and the sentinel. The pattern is cut at its own line feeds even in the case
    // where the INI file has CR LF, since its line ends are chosen apart from s.IniLineEnds.
    EXPECT_EQ(s.PatternCount, 4) << c.name << ": an LF pattern in the same encoding";
    ApplyDirectives(s);
    const std::string line_end = c.ends == LineEnds::kLineFeed ? "\n" : "\r\n";
    // What follows the first line feed is the second line with its own end. The directive puts x=1
    // between it and the header, so for "[A]\r\nk=1\r\n" the file becomes "[A]\r\nx=1\r\nk=1\r\n",
    // in the encoding it had and with its mark.
    const std::string second = c.text.substr(c.text.find('\n') + 1);
    EXPECT_EQ(testing::WrittenText(s),
              InEncoding(c.encoding, "[A]" + line_end + "x=1" + line_end + second))
        << c.name;
  }
}

// A reference is looked for in the decoded text, so the name and the value are matched as plain
// bytes although the pattern is UTF-16. The stored line is UTF-8, as it would be from a pattern
// without a mark.
TEST(LoadPatternTextTest, Utf16PatternExpandsReferences) {
  RunState s;
  ASSERT_EQ(PatternOutcome(s, InEncoding(TextEncoding::kUtf16Be, "[AddLine]\r\n  %TEMP%\\X  \r\n"),
                           {"TEMP=C:\\TMP"}),
            0);
  EXPECT_EQ(s.PatternLines[1], "[AddLine]");
  EXPECT_EQ(s.PatternLines[2], "C:\\TMP\\X");
  RunState flawed;
  EXPECT_EQ(PatternOutcome(flawed, "\xFE\xFF\xDC\x00"), 5);
}

TEST(TakeEnvSnapshotTest, TakesEveryString) {
  RunState s;
  CreateTables(s);
  std::vector<std::string> env;
  // 120 strings are more than the snapshot's least size, so the table has to grow with the
  // environment instead of dropping the last ones.
  for (int i = 1; i <= 120; ++i)
    env.push_back(std::string("V").append(std::to_string(i)).append("=x"));
  TakeEnvSnapshot(s, env);
  EXPECT_EQ(s.EnvSnapshot[1], "V1=x");
  EXPECT_EQ(s.EnvSnapshot[100], "V100=x");
  EXPECT_EQ(s.EnvSnapshot[120], "V120=x");
  // Slots count from 1, so 120 strings need 121 places, slot 0 among them.
  EXPECT_EQ(s.EnvSnapshot.size(), 121u);

  RunState few;
  CreateTables(few);
  // With two strings, the slots from 3 up to kEnvSnapshotStrings are filled with the empty text,
  // so slot 100 can be read without a check of how many strings there were.
  TakeEnvSnapshot(few, {"A=1", "b=2"});
  EXPECT_EQ(few.EnvSnapshot[2], "b=2");
  EXPECT_EQ(few.EnvSnapshot[3], "");
  EXPECT_EQ(few.EnvSnapshot[100], "");
}

}  // namespace
}  // namespace zoruzi
