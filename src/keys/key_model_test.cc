/*
 * Checks how INI lines are read into sections and keys, how a key line is split, and how names are
 * compared. The section cases cut a text with LinesOf, read it with ReadSections and compare the
 * rendering made by Shown, so one string covers names, order and all the indexes. The other tests
 * call ReadKeyLine and SameName directly.
 */
#include "keys/key_model.h"

#include <gtest/gtest.h>

#include "keys/key_lines_for_tests.h"

#include <string>
#include <vector>

namespace zoruzi {
namespace {

// The sections as one text: "name@header-end/content:" and "key@line-end"
// for each key, so a case's whole reading is one comparison.
std::string Shown(const std::vector<SectionEntry>& sections) {
  std::string out;
  for (const SectionEntry& s : sections) {
    // Appended piece by piece: GCC 12 takes a text put in front of a new
    // string for an overlapping copy (-Wrestrict).
    out.append("[").append(s.Name).append("]@").append(std::to_string(s.Header));
    out.append("-").append(std::to_string(s.End)).append("/");
    out.append(std::to_string(s.ContentEnd)).append(":");
    for (const KeyEntry& k : s.Keys) {
      out.append(" ").append(k.Key).append("@").append(std::to_string(k.Line));
      out.append("-").append(std::to_string(k.End));
    }
    out += "\n";
  }
  return out;
}

// Each case pins the whole reading, so a change to one boundary rule shows up as a differing
// number.
TEST(KeyModelTest, ReadsSectionsKeysAndContinuations) {
  struct Case {
    const char* name;
    std::string text;
    std::string sections;
  };
  // In the "!includedir" case the section ends at 8 but its content at 6, because the blank line
  // and comment after c=3 do not count. In the "%m" case the tab before "log file" counts as one
  // character against three spaces, so that line is not deeper and starts a key of its own.
  const std::vector<Case> cases = {
      {"empty file", "", "[]@-1-0/0:\n"},
      {"keys before the first header form the unnamed section",
       "; top\na=1\n\n[S]\nb = 2\n",
       "[]@-1-3/2: a@1-2\n[S]@3-5/5: b@4-5\n"},
      {"header trimmed outside and inside, text after ] ignored",
       " \t[ My Section ] ; note\nk=v\n", "[]@-1-0/0:\n[My Section]@0-2/2: k@1-2\n"},
      {"no ] is no header, a [ after blanks is one", "[open\nk=v\n  [x]\n",
       "[]@-1-2/2: k@1-2\n[x]@2-3/3:\n"},
      {"comments with ; and # after blanks, blank lines, lines without =",
       "[S]\n  ; a=1\n\t# b=2\n\n!includedir /etc\nc=3\n\n; next\n",
       "[]@-1-0/0:\n[S]@0-8/6: c@5-6\n"},
      {"key is text before the first =, trimmed", "[S]\n  key one \t= a=b\n=empty\n",
       "[]@-1-0/0:\n[S]@0-3/3: key one@1-2 @2-3\n"},
      {"continuation: deeper lines, inner blank lines, comments among them",
       "[options]\ninstall_requires =\n    requests\n\n    # pinned\n    click\n\npackages = find:\n",
       "[]@-1-0/0:\n[options]@0-8/8: install_requires@1-6 packages@7-8\n"},
      {"equally indented keys are keys, not continuations",
       "[global]\n   workgroup = W\n   server string = %h\n\tlog file = /var/log/%m\n",
       "[]@-1-0/0:\n[global]@0-4/4: workgroup@1-2 server string@2-3 log file@3-4\n"},
      {"a deeper header still begins a section; trailing blanks stay the section's",
       "[A]\nk=1\n  more\n\n\n    [B]\nx=1\n",
       "[]@-1-0/0:\n[A]@0-5/3: k@1-3\n[B]@5-7/7: x@6-7\n"},
      {"duplicated sections and keys are all read", "[A]\nk=1\nK=2\n[a]\nk=3\n",
       "[]@-1-0/0:\n[A]@0-3/3: k@1-2 K@2-3\n[a]@3-5/5: k@4-5\n"},
  };
  for (const Case& c : cases) {
    // The temporary line list is gone after this statement, which does no harm: the names and keys
    // are views into `c.text`, and Shown copies them.
    EXPECT_EQ(Shown(ReadSections(LinesOf(c.text))), c.sections) << c.name;
  }
}

// Covers where blanks go when a part is missing: "key = " puts the last one in the fourth part,
// not the sixth, and "=v" has an empty key but is still a key line.
TEST(KeyModelTest, KeyLinePartsGiveTheTextBack) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;  // indent, key, before, after, value, trailing
  };
  const std::vector<Case> cases = {
      {"memory_limit = 128M", {"", "memory_limit", " ", " ", "128M", ""}},
      {"a=b", {"", "a", "", "", "b", ""}},
      {"\t  path\t=\t/usr/bin \t", {"\t  ", "path", "\t", "\t", "/usr/bin", " \t"}},
      {"key =", {"", "key", " ", "", "", ""}},
      {"key = ", {"", "key", " ", " ", "", ""}},
      {"url = http://x/?a=b", {"", "url", " ", " ", "http://x/?a=b", ""}},
      {"=v", {"", "", "", "", "v", ""}},
  };
  for (const Case& c : cases) {
    KeyLineParts p;
    // Stops the test on failure, since the parts are not filled in when ReadKeyLine returns false.
    ASSERT_TRUE(ReadKeyLine(c.text, p)) << c.text;
    const std::vector<std::string> got = {std::string(p.Indent),      std::string(p.Key),
                                          std::string(p.BeforeEquals), std::string(p.AfterEquals),
                                          std::string(p.Value),        std::string(p.Trailing)};
    EXPECT_EQ(got, c.parts) << c.text;
    // Joins the parts around the one "=" that is not stored, so no character may be lost or given
    // to two parts.
    EXPECT_EQ(got[0] + got[1] + got[2] + "=" + got[3] + got[4] + got[5], c.text) << c.text;
  }
  KeyLineParts p;
  EXPECT_FALSE(ReadKeyLine("; a=b", p));
  // The comment mark counts after leading blanks too, even though the line holds "=".
  EXPECT_FALSE(ReadKeyLine("  #a=b", p));
  EXPECT_FALSE(ReadKeyLine("no equals", p));
}

TEST(KeyModelTest, NamesMatchWithoutCaseForAsciiLettersOnly) {
  EXPECT_TRUE(SameName("Memory_Limit", "memory_limit"));
  // Empty names must match, as that is how FirstSection finds the unnamed section by "".
  EXPECT_TRUE(SameName("", ""));
  EXPECT_FALSE(SameName("memory_limit", "memory-limit"));
  // Other letters must match exactly: no library folds them here.
  EXPECT_FALSE(SameName("\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"));  // Été, été
  // Only the T differs in case here; the bytes of the accented letters are identical on both
  // sides.
  EXPECT_TRUE(SameName("\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9"));
}

}  // namespace
}  // namespace zoruzi
