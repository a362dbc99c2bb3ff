// The engine with its index against the engine searching slot by slot, on
// seeded random files: every result must be the same, entry for entry.
#include "directives/line_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "directives/directives.h"
#include "tests/support/in_memory.h"

namespace zoruzi {
namespace {

// Lines that make the rules meet: headers told apart by case only, a key in
// two cases, empty lines, EOF lines in both cases, asterisks, directive
// texts and spaces that loading trims.
const std::vector<std::string> kIniWords = {
    "[A]", "[B]", "[a]", "[C]", "a=1", "A=1", "b=2", "", "", "EOF", "eof", "EOFX=1",
    "**********", "[DeleteSection]", "  [B]  ", "\t[A]", "x=5",
};
const std::vector<std::string> kDirectives = {
    "[AddLine]", "[AddSection]", "[DeleteLine]", "[DeleteSection]", "[AddLine] more",
    "[addline]",
};

// CR LF lines, or LF lines with a CR LF among them.
std::string RandomIni(std::mt19937& random) {
  const bool dos = random() % 2 == 0;
  std::string text;
  const int lines = static_cast<int>(random() % 25);
  for (int i = 0; i < lines; ++i) {
    text += kIniWords[random() % kIniWords.size()] + (dos || random() % 8 == 0 ? "\r\n" : "\n");
  }
  return text;
}

// Directive blocks mostly, with stray lines between them.
std::string RandomPattern(std::mt19937& random) {
  std::string text;
  const int blocks = static_cast<int>(random() % 8);
  for (int b = 0; b < blocks; ++b) {
    text += kDirectives[random() % kDirectives.size()] + "\r\n";
    const int lines = static_cast<int>(random() % 5);
    for (int i = 0; i < lines; ++i) {
      const bool directive = random() % 8 == 0;
      text += (directive ? kDirectives[random() % kDirectives.size()]
                         : kIniWords[random() % kIniWords.size()]) +
              "\r\n";
    }
  }
  return text;
}

struct Outcome {
  std::vector<std::string> entries;  // slots 1 to IniCount, marks included
  std::vector<std::string> bytes;    // the bytes each of them was read as
  int section_replaced = 0;
  std::string written;
  // What each step found and did: the line found, counted in the text as
  // it stood, and the lines added and deleted.
  std::vector<std::vector<int>> steps;
  std::string unmet;  // the cause of a failed --strict requirement
};

// Runs the engine with the index on or off and IniLines in blocks of
// `capacity` entries.
Outcome RunEngine(const std::string& ini, const std::string& pattern, bool strict, bool indexed,
                  std::size_t capacity) {
  RunState s;
  s.Strict = strict;
  s.IniIndex.Enabled = indexed;
  s.IniLines.SetBlockCapacity(capacity);
  testing::LoadTexts(s, ini, pattern);
  Outcome out;
  try {
    ApplyDirectives(s);
  } catch (const UnmetRequirement& unmet) {
    out.unmet = std::to_string(unmet.Line) + ": " + unmet.Cause;
  }
  for (const StepOutcome& step : s.Steps) {
    out.steps.push_back({step.Line, step.FoundAt, step.FoundBy, step.Added, step.Deleted});
  }
  for (int i = 1; i <= s.IniCount; ++i) {
    out.entries.emplace_back(IniLine(s, i).Text());
    out.bytes.emplace_back(IniLine(s, i).Bytes());
  }
  out.section_replaced = s.SectionReplaced;
  out.written = testing::WrittenText(s);
  return out;
}

TEST(LineIndexTest, SameResultsAsTheSlotBySlotSearch) {
  // A table of one block is the plain table; blocks of 1 to 3 entries split
  // on nearly every insertion. A block is given room for all its entries at
  // once, so one block is made no larger than these files' lines need.
  const std::size_t kWhole = 1 << 14;
  int compared = 0;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    std::mt19937 random(seed);
    const std::string ini = RandomIni(random);
    const std::string pattern = RandomPattern(random);
    // Every fourth file is run under --strict, which tries fewer lines.
    const bool strict = seed % 4 == 0;
    const Outcome plain = RunEngine(ini, pattern, strict, false, kWhole);
    for (const std::size_t capacity : {kWhole, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      const std::string name = "seed " + std::to_string(seed) + ", blocks of " +
                               std::to_string(capacity) + "\nINI:\n" + ini + "pattern:\n" +
                               pattern;
      const Outcome indexed = RunEngine(ini, pattern, strict, true, capacity);
      ASSERT_EQ(indexed.entries, plain.entries) << name;
      ASSERT_EQ(indexed.bytes, plain.bytes) << name;
      ASSERT_EQ(indexed.section_replaced, plain.section_replaced) << name;
      ASSERT_EQ(indexed.written, plain.written) << name;
      ASSERT_EQ(indexed.steps, plain.steps) << name;
      ASSERT_EQ(indexed.unmet, plain.unmet) << name;
      compared += 1;
    }
  }
  EXPECT_EQ(compared, 12000);
}

// [DeleteLine] blocks of more statements than the few it compares with each
// line outright, so that its lookup by digest is compared with the scan too:
// keys in two cases, repeated, some in no line, in DOS and LF files.
TEST(LineIndexTest, LongStatementListsDeleteWhatTheScanDeletes) {
  const std::size_t kWhole = 1 << 20;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    const auto key = [&random] {
      return std::string(random() % 3 == 0 ? "K" : "k") + std::to_string(random() % 14) + "=1";
    };
    const std::string end = seed % 2 == 0 ? "\r\n" : "\n";
    std::string ini;
    for (const char* header : {"[A]", "[B]"}) {
      ini += header + end;
      for (int i = static_cast<int>(random() % 40); i > 0; --i) {
        ini += (random() % 12 == 0 ? std::string() : key()) + end;
      }
    }
    std::string pattern;
    for (const char* header : {"[A]", "[B]"}) {
      pattern += std::string("[DeleteLine]\r\n") + header + "\r\n";
      for (int i = 9 + static_cast<int>(random() % 30); i > 0; --i) pattern += key() + "\r\n";
    }
    const Outcome plain = RunEngine(ini, pattern, false, false, kWhole);
    for (const std::size_t capacity : {kWhole, std::size_t{2}}) {
      const std::string name = "seed " + std::to_string(seed) + ", blocks of " +
                               std::to_string(capacity) + "\nINI:\n" + ini + "pattern:\n" + pattern;
      const Outcome indexed = RunEngine(ini, pattern, false, true, capacity);
      ASSERT_EQ(indexed.entries, plain.entries) << name;
      ASSERT_EQ(indexed.written, plain.written) << name;
      ASSERT_EQ(indexed.steps, plain.steps) << name;
    }
  }
}

// The texts the index holds find what a search finds after every kind of
// edit: a header found after lines were inserted before it, a header that an
// [AddSection] appended, a deleted header passed over for a later copy.
TEST(LineIndexTest, FindsHeadersMovedAddedAndDeleted) {
  struct Case {
    const char* name;
    std::vector<std::string> ini;
    std::vector<std::string> pattern;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"moved by insertions before it",
       {"[A]", "a", "[B]", "b"},
       {"[AddLine]", "[A]", "x", "y", "[AddLine]", "[B]", "z"},
       {"[A]", "x", "y", "a", "[B]", "z", "b"}},
      {"appended by [AddSection]",
       {"[A]"},
       {"[AddSection]", "[N]", "n=1", "[AddLine]", "[N]", "m=1"},
       {"[A]", " ", "[N]", "m=1", "n=1", " "}},
      {"the later copy once the first is deleted",
       {"[A]", "1", "[A]", "2"},
       {"[DeleteSection]", "[A]", "[AddLine]", "[A]", "x"},
       {"[A]", "x", "2"}},
      {"a replaced section is found at the end",
       {"[A]", "1", "[B]", "2"},
       {"[AddSection]", "[A]", "n", "[DeleteLine]", "[A]", "n"},
       {"[B]", "2", "[A]", " "}},
      {"an inserted statement serves as a section line",
       {"[A]", "a"},
       {"[AddLine]", "[A]", "k=1", "[AddLine]", "k=1", "after"},
       {"[A]", "k=1", "after", "a"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{1024}}) {
      RunState s;
      s.IniLines.SetBlockCapacity(capacity);
      testing::LoadTexts(s, testing::CrLf(c.ini), testing::CrLf(c.pattern));
      ApplyDirectives(s);
      EXPECT_EQ(testing::WrittenText(s), testing::CrLf(c.written))
          << c.name << ", blocks of " << capacity;
    }
  }
}

}  // namespace
}  // namespace zoruzi
