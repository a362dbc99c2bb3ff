/*
 * Checks UnifiedDiff against exact expected texts and by a round trip: ApplyUnifiedDiff applies
 * the diff to the former text and must give the next one. The table pins headers, ranges and
 * context byte for byte. The random texts are judged by the round trip, and by an empty diff going
 * with equal texts. The huge texts force the fallback of the edit search.
 */
#include "files/diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/apply_diff.h"

namespace zoruzi {
namespace {

using testing::ApplyUnifiedDiff;

TEST(UnifiedDiffTest, Hunks) {
  struct Case {
    const char* name;
    std::string former;
    std::string next;
    std::string diff;
  };
  const std::vector<Case> cases = {
      {"equal texts: no diff", "a\r\nb\r\n", "a\r\nb\r\n", ""},
      {"a line added after the first, CR kept in the lines", "[A]\r\nk=1\r\n",
       "[A]\r\nx\r\nk=1\r\n", "--- f\n+++ f\n@@ -1,2 +1,3 @@\n [A]\r\n+x\r\n k=1\r\n"},
      {"a changed line with three lines of context", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       "1\n2\n3\n4\nfive\n6\n7\n8\n9\n",
       "--- f\n+++ f\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
      {"changes seven lines apart get two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       "one\n2\n3\n4\n5\n6\n7\n8\n9\nten\n",
       "--- f\n+++ f\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n "
       "9\n-10\n+ten\n"},
      {"changes six lines apart share a hunk", "1\n2\n3\n4\n5\n6\n7\n8\n",
       "one\n2\n3\n4\n5\n6\n7\neight\n",
       "--- f\n+++ f\n@@ -1,8 +1,8 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n"},
      {"no line end at the end of the former text", "a\nb", "a\nb\r\n",
       "--- f\n+++ f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\r\n"},
      {"from an empty file", "", "a\r\n", "--- f\n+++ f\n@@ -0,0 +1 @@\n+a\r\n"},
      {"to an empty file", "a\r\nb\r\n", "", "--- f\n+++ f\n@@ -1,2 +0,0 @@\n-a\r\n-b\r\n"},
  };
  for (const Case& c : cases) {
    const std::string diff = UnifiedDiff(c.former, c.next, "f");
    EXPECT_EQ(diff, c.diff) << c.name;
    EXPECT_EQ(ApplyUnifiedDiff(c.former, diff), c.next) << c.name;
  }
}

// Random texts of few distinct lines, with bare carriage returns, NULs and
// missing last line ends: the diff always turns the one into the other.
TEST(UnifiedDiffTest, AppliesToGiveTheNewTextExactly) {
  // The fixed seed gives the same texts on each run, so the round number in a failure message is
  // enough to find them again.
  std::mt19937 random(10);
  const std::vector<std::string> pieces = {"a\r\n", "b\n",    "\r", "c", "\n", std::string(1, '\0'),
                                           " \r\n", "[S]\r\n"};
  const auto text = [&] {
    std::string out;
    // Gives 0 to 39 pieces, so empty texts come up too.
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string former = text();
    const std::string next = text();
    const std::string diff = UnifiedDiff(former, next, "f");
    EXPECT_EQ(diff.empty(), former == next) << "round " << round;
    EXPECT_EQ(ApplyUnifiedDiff(former, diff), next) << "round " << round << "\n" << diff;
  }
}

// Texts too different for the shortest-diff search get a plainer diff that
// still applies.
TEST(UnifiedDiffTest, HugeDifferenceStillApplies) {
  std::string former;
  std::string next;
  // No old line equals a new one, so the shortest script needs 6000 steps, past the limit of 1024.
  for (int i = 0; i < 3000; ++i) {
    former += "old" + std::to_string(i) + "\r\n";
    next += "new" + std::to_string(i) + "\r\n";
  }
  const std::string diff = UnifiedDiff(former, next, "f");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(diff.rfind("--- f\n+++ f\n@@ -1,3000 +1,3000 @@\n", 0), 0u);
  EXPECT_EQ(ApplyUnifiedDiff(former, diff), next);
}

}  // namespace
}  // namespace zoruzi
