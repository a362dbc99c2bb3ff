/*
 * Feeds short INI texts through `LinesOf` into the reader and compares what comes back with
 * hand-worked answers, for the Linux and the profile rules. The section cases flatten a whole
 * reading into one string with `Shown`, then read each text again for one name at a time and
 * require the same boundaries and counts. The later tests go on to choosing among repeated
 * sections and keys, splitting one line into parts that rebuild it, and comparing names. Lines,
 * entries and parts are views into the case's text, so that text has to live as long as they are
 * used.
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
  // `KeyCount` and `Bare` are not shown: a key without "=" prints like any other, and a wrong
  // count leaves this text unchanged, so counts need a check of their own.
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

TEST(KeyModelTest, ReadsSectionsKeysAndContinuationsInEitherReading) {
  struct Case {
    const char* name;
    std::string text;
    std::string linux_sections;
    std::string profile_sections;  // empty: as the Linux reading reads them
  };
  const std::vector<Case> cases = {
      {"empty file", "", "[]@-1-0/0:\n", ""},
      {"keys before the first header form the unnamed section",
       "; top\na=1\n\n[S]\nb = 2\n",
       "[]@-1-3/2: a@1-2\n[S]@3-5/5: b@4-5\n", ""},
      {"header trimmed outside and inside, text after ] ignored",
       " \t[ My Section ] ; note\nk=v\n", "[]@-1-0/0:\n[My Section]@0-2/2: k@1-2\n", ""},
      {"a name runs to the last ]", "[*.[ch]]\nindent_style = tab\n[a]b] x\n",
       "[]@-1-0/0:\n[*.[ch]]@0-2/2: indent_style@1-2\n[a]b]@2-3/3:\n", ""},
      {"no ] is no header but a bare key, a [ after blanks is one", "[open\nk=v\n  [x]\n",
       "[]@-1-2/2: [open@0-1 k@1-2\n[x]@2-3/3:\n", ""},
      {"comments, blank lines, lines without = are bare keys",
       "[S]\n  ; a=1\n\t# b=2\n\n!includedir /etc\nc=3\n\n; next\n",
       "[]@-1-0/0:\n[S]@0-8/6: !includedir /etc@4-5 c@5-6\n",
       "[]@-1-0/0:\n[S]@0-8/6: # b@2-3 !includedir /etc@4-5 c@5-6\n"},
      {"key is text before the first =, trimmed", "[S]\n  key one \t= a=b\n=empty\n",
       "[]@-1-0/0:\n[S]@0-3/3: key one@1-2 @2-3\n", ""},
      {"continuation: deeper lines, inner blank lines, comments among them",
       "[options]\ninstall_requires =\n    requests\n\n    # pinned\n    click\n\npackages = find:\n",
       "[]@-1-0/0:\n[options]@0-8/8: install_requires@1-6 packages@7-8\n",
       "[]@-1-0/0:\n[options]@0-8/8: install_requires@1-2 requests@2-3 # pinned@4-5 click@5-6 "
       "packages@7-8\n"},
      {"an indented comment under a key stays a comment",
       "[PHP]\nmemory_limit = 128M\n  ; note  \n[Date]\n",
       "[]@-1-0/0:\n[PHP]@0-3/2: memory_limit@1-2\n[Date]@3-4/4:\n", ""},
      {"a bare key has no continuation", "[mysqld]\nskip-name-resolve\n  port = 1\n",
       "[]@-1-0/0:\n[mysqld]@0-3/3: skip-name-resolve@1-2 port@2-3\n", ""},
      {"equally indented keys are keys, not continuations",
       "[global]\n   workgroup = W\n   server string = %h\n\tlog file = /var/log/%m\n",
       "[]@-1-0/0:\n[global]@0-4/4: workgroup@1-2 server string@2-3 log file@3-4\n", ""},
      {"a deeper header still begins a section; trailing blanks stay the section's",
       "[A]\nk=1\n  more\n\n\n    [B]\nx=1\n",
       "[]@-1-0/0:\n[A]@0-5/3: k@1-3\n[B]@5-7/7: x@6-7\n",
       "[]@-1-0/0:\n[A]@0-5/3: k@1-2 more@2-3\n[B]@5-7/7: x@6-7\n"},
      {"duplicated sections and keys are all read", "[A]\nk=1\nK=2\n[a]\nk=3\n",
       "[]@-1-0/0:\n[A]@0-3/3: k@1-2 K@2-3\n[a]@3-5/5: k@4-5\n", ""},
  };
  // Read for one section's keys, the sections are as read whole, the keys
  // of the sections of other names left out but counted.
  const auto reads_one_as_whole = [](const Case& c, const KeyRules& rules) {
    const std::vector<KeyFileLine> lines = LinesOf(c.text);
    const std::vector<SectionEntry> whole = ReadSections(lines, rules);
    // "" asks for the unnamed section's keys; "nope" names no section in the cases, so each key
    // list must come back empty while the counts stay.
    std::vector<std::string> names = {"", "nope"};
    for (const SectionEntry& section : whole) {
      names.emplace_back(section.Name);
      // The lowered name must find the same sections as the written one; with both "[A]" and "[a]"
      // present, either spelling lists the keys of both.
      names.push_back(FoldedName(section.Name));
    }
    for (const std::string& name : names) {
      std::vector<SectionEntry> expected = whole;
      for (SectionEntry& section : expected) {
        // Only the list is emptied. `KeyCount`, `End` and `ContentEnd` keep their values from the
        // whole reading, since leaving keys out must not move a boundary.
        if (!SameName(section.Name, name)) section.Keys.clear();
      }
      const std::vector<SectionEntry> read = ReadSections(lines, rules, name);
      const std::string where = std::string(c.name) + " (" + std::string(rules.Word) +
                                ", the keys of \"" + name + "\")";
      EXPECT_EQ(Shown(read), Shown(expected)) << where;
      EXPECT_EQ(KeyLineCount(read), KeyLineCount(whole)) << where;
      // Bounded by both sizes because a failed EXPECT above does not end the test, and the two
      // readings could then differ in length.
      for (std::size_t i = 0; i < whole.size() && i < read.size(); ++i) {
        EXPECT_EQ(read[i].KeyCount, whole[i].Keys.size()) << where << ", section " << i;
      }
    }
  };
  for (const Case& c : cases) {
    reads_one_as_whole(c, RulesOf(Reading::kLinux));
    reads_one_as_whole(c, RulesOf(Reading::kProfile));
    EXPECT_EQ(Shown(ReadSections(LinesOf(c.text), RulesOf(Reading::kLinux))), c.linux_sections)
        << c.name;
    // An empty string can mean "same as Linux" because no real reading shows as empty: the unnamed
    // section is printed even for an empty file.
    EXPECT_EQ(Shown(ReadSections(LinesOf(c.text), RulesOf(Reading::kProfile))),
              c.profile_sections.empty() ? c.linux_sections : c.profile_sections)
        << c.name << " (profile)";
  }
}

TEST(KeyModelTest, SectionsAndCopiesAsEachReadingTakesThem) {
  // A MariaDB-like file: a group twice, a key in both.
  const std::string text = "[mysqld]\nport=1\n[client]\nport=9\n[mysqld]\nPort=2\nport=3\n";
  const std::vector<KeyFileLine> lines = LinesOf(text);
  struct Case {
    Reading reading;
    std::size_t parts;
    std::string copies;  // the copies' lines
    int taken;
  };
  for (const Case& c : std::vector<Case>{{Reading::kLinux, 2, "1 5 6", 6},
                                         {Reading::kProfile, 1, "1", 1}}) {
    const KeyRules rules = RulesOf(c.reading);
    const std::vector<SectionEntry> sections = ReadSections(lines, rules);
    // Asked in capitals to show that case is ignored. The result points into `sections`, which
    // must stay alive and unchanged while `named` and the copies are used.
    const std::vector<const SectionEntry*> named = SectionsNamed(sections, "MYSQLD", rules);
    EXPECT_EQ(named.size(), c.parts) << rules.Word;
    std::string copies;
    for (const KeyEntry* copy : CopiesOf(named, "port")) {
      if (!copies.empty()) copies += ' ';
      copies += std::to_string(copy->Line);
    }
    EXPECT_EQ(copies, c.copies) << rules.Word;
    EXPECT_EQ(TakenCopy(CopiesOf(named, "port"), rules)->Line, c.taken) << rules.Word;
    EXPECT_TRUE(SectionsNamed(sections, "nope", rules).empty()) << rules.Word;
    EXPECT_EQ(TakenCopy({}, rules), nullptr) << rules.Word;
  }
  EXPECT_EQ(ReadingNamed("profile"), Reading::kProfile);
  EXPECT_EQ(ReadingNamed("linux"), Reading::kLinux);
  // Unlike section and key names, a reading's word must match in case.
  EXPECT_EQ(ReadingNamed("Linux"), std::nullopt);
}

TEST(KeyModelTest, KeyLinePartsGiveTheTextBack) {
  struct Case {
    std::string text;
    Reading reading;
    // indent, key, before, after, value, trailing, comment; "bare" last for a bare key
    std::vector<std::string> parts;
  };
  const Reading L = Reading::kLinux;
  const Reading P = Reading::kProfile;
  // In "a = x;y #z" the value text is "x;y #z": the ";" follows no blank and stays in the value,
  // while the "#" at index 4 follows one and begins the comment, leaving "x;y", " " and "#z". A
  // mark that opens the value, as in ";not a comment", is never taken for a comment.
  const std::vector<Case> cases = {
      {"memory_limit = 128M", L, {"", "memory_limit", " ", " ", "128M", "", ""}},
      {"a=b", P, {"", "a", "", "", "b", "", ""}},
      {"\t  path\t=\t/usr/bin \t", L, {"\t  ", "path", "\t", "\t", "/usr/bin", " \t", ""}},
      {"key =", L, {"", "key", " ", "", "", "", ""}},
      {"key = ", L, {"", "key", " ", " ", "", "", ""}},
      {"url = http://x/?a=b", L, {"", "url", " ", " ", "http://x/?a=b", "", ""}},
      {"=v", L, {"", "", "", "", "v", "", ""}},
      {"chmod=0700 ; socket file mode", L,
       {"", "chmod", "", "", "0700", " ", "; socket file mode"}},
      {"chmod=0700 ; socket file mode", P, {"", "chmod", "", "", "0700 ; socket file mode", "", ""}},
      {"a = ;not a comment", L, {"", "a", " ", " ", ";not a comment", "", ""}},
      {"a = x;y #z", L, {"", "a", " ", " ", "x;y", " ", "#z"}},
      {"  skip-name-resolve\t# why", L, {"  ", "skip-name-resolve", "", "", "", "\t", "# why", "bare"}},
      {"#include x", P, {"", "#include x", "", "", "", "", "", "bare"}},
  };
  for (const Case& c : cases) {
    KeyLineParts p;
    const KeyRules rules = RulesOf(c.reading);
    // ASSERT, not EXPECT: after a refusal `p` would hold nothing worth comparing.
    ASSERT_TRUE(ReadKeyLine(c.text, rules, p)) << c.text;
    std::vector<std::string> got = {std::string(p.Indent),      std::string(p.Key),
                                    std::string(p.BeforeEquals), std::string(p.AfterEquals),
                                    std::string(p.Value),        std::string(p.Trailing),
                                    std::string(p.Comment)};
    // The extra element makes the list eight long, so a bare key cannot pass for a key with an
    // empty value.
    if (p.Bare) got.emplace_back("bare");
    EXPECT_EQ(got, c.parts) << c.text << " " << rules.Word;
    EXPECT_EQ(got[0] + got[1] + got[2] + (p.Bare ? "" : "=") + got[3] + got[4] + got[5] + got[6],
              c.text)
        << c.text;
  }
  KeyLineParts p;
  // Blank lines and comments are refused before `p` is touched. Headers are not refused here; the
  // section reader tests for them first.
  EXPECT_FALSE(ReadKeyLine("; a=b", RulesOf(P), p));
  EXPECT_FALSE(ReadKeyLine("  #a=b", RulesOf(L), p));
  EXPECT_FALSE(ReadKeyLine(" \t", RulesOf(L), p));
}

TEST(KeyModelTest, NamesMatchWithoutCaseForAsciiLettersOnly) {
  EXPECT_TRUE(SameName("Memory_Limit", "memory_limit"));
  EXPECT_TRUE(SameName("", ""));
  // Only letters fold; "_" and "-" stay different.
  EXPECT_FALSE(SameName("memory_limit", "memory-limit"));
  // Other letters must match exactly: no library folds them here.
  EXPECT_FALSE(SameName("\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"));  // Été, été
  // The accented bytes are identical here and only the ASCII "T" differs, so the names match. In
  // the pair above, 0x89 and 0xa9 differ by 0x20, the same distance as "A" and "a", yet must not
  // fold.
  EXPECT_TRUE(SameName("\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9"));
}

}  // namespace
}  // namespace zoruzi
