/*
 * Runs the verbs that set, add, delete, print and merge keys of INI text on small strings in
 * memory, and compares the resulting bytes, printed output or refusal with expected ones. A Lines
 * object splits its text into a KeyFile, the verb under test edits or reads that, and Written
 * joins the lines again. Two readings of the same text run through the tables. In the Linux one,
 * indented lines continue a value, sections of one name are one section and the last copy of a key
 * counts; in the profile one, an indented line is a key of its own and the first section and first
 * copy count. A verb that edits gets fresh Lines for each case, as it changes them in place.
 */
#include "keys/keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "host/errors.h"
#include "keys/key_lines_for_tests.h"

namespace zoruzi {
namespace {

// A file of LF lines, each kept with its LF (the last one may have none),
// and its store.
struct Lines {
  explicit Lines(const std::string& text, Reading reading = Reading::kLinux) : bytes(text) {
    // Split from the member, not from the argument, which may be a temporary such as the joined
    // string in the JSON test. Whatever the lines refer to then lives as long as they do.
    file.Lines = LinesOf(bytes);
    file.Rules = RulesOf(reading);
  }
  // No line end is passed here, and lines made by a verb come out ending in LF, as the expected
  // texts show. KeptLinesKeepTheirBytes passes CRLF instead.
  std::string Written() const { return BytesOf(file.Lines); }
  std::string bytes;
  TextStore store;
  // Holds the address of this object's own store, where MadeLine keeps the text of new lines. A
  // copied Lines would go on pointing at the store of the first, so each is built in place and not
  // passed around by value.
  KeyFile file{{}, &store, KeyRules{}};
};

using Key = std::optional<std::string_view>;

TEST(SetKeyTest, EditsOnlyTheLineItMustAndKeepsItsLayout) {
  struct Case {
    const char* name;
    std::string before;
    std::string section;
    // Without a key, SetKey only makes sure of the section: it appends a missing header and
    // returns at once when the section is there. The value is then not used.
    Key key;
    // No value and an empty value differ: std::nullopt writes a bare key with no "=", while ""
    // writes "k = " with the spacing kept.
    KeyValue value;
    std::string after;
    // The two fields with defaults come last, so a case gives them only where it needs to. The
    // case that turns uncommenting off must spell out the Linux reading to reach the field after
    // it.
    Reading reading = Reading::kLinux;
    bool uncomment = true;
  };
  const Reading kProfile = Reading::kProfile;
  // Two cases traced. With a = 1, b = 2, c = 3, d=4 and e=5, the spacing " = " wins three to two,
  // and the indentation is taken from the last key, which has none, so the new line is "f = 6".
  // With "a = 1" above "   ;k = 0", uncommenting gives "   k = 2", which reads as more of a's
  // value. The file then counts one key where StandsAlone wants two, so the comment is put back
  // and "k = 2" goes in right after a.
  const std::vector<Case> cases = {
      {"a value replaced keeps the spacing around =", "[PHP]\nmemory_limit = 128M\n", "PHP",
       "memory_limit", "256M", "[PHP]\nmemory_limit = 256M\n"},
      {"names match without case; the key stays as written", "[php]\nMemory_Limit=1\n", "PHP",
       "memory_limit", "2", "[php]\nMemory_Limit=2\n"},
      {"a new key goes after the last key, before blank lines and comments",
       "[A]\nx = 1\n\n; about B\n[B]\ny=2\n", "A", "z", "3",
       "[A]\nx = 1\nz = 3\n\n; about B\n[B]\ny=2\n"},
      {"a new key is spaced as most keys of its section", "[A]\na=1\nb = 2\nc = 3\n[B]\nd=4\n",
       "A", "e", "5", "[A]\na=1\nb = 2\nc = 3\ne = 5\n[B]\nd=4\n"},
      {"spacing and indentation are counted apart",
       "[A]\n    a = 1\n   b = 2\n  c = 3\nd=4\ne=5\n", "A", "f", "6",
       "[A]\n    a = 1\n   b = 2\n  c = 3\nd=4\ne=5\nf = 6\n"},
      {"a new section's key takes the file's indentation", "[A]\n   a = 1\n   b = 2\n", "B", "c",
       "3", "[A]\n   a = 1\n   b = 2\n\n[B]\n   c = 3\n"},
      {"a new key is indented as the section's last key",
       "[global]\n   workgroup = W\n\n[homes]\n", "global", "log level", "1",
       "[global]\n   workgroup = W\n   log level = 1\n\n[homes]\n"},
      {"continuation lines go with the value they held",
       "[options]\ninstall_requires =\n    requests\n    click\npackages = find:\n", "options",
       "install_requires", "flask", "[options]\ninstall_requires = flask\npackages = find:\n"},
      {"a missing section is appended after one blank line", "[A]\nk=1\n", "B", "x", "y",
       "[A]\nk=1\n\n[B]\nx=y\n"},
      {"no second blank line, and the file's spacing", "[A]\nk = 1\n\n", "B", "x", "y",
       "[A]\nk = 1\n\n[B]\nx = y\n"},
      {"an empty file", "", "S", "k", "v", "[S]\nk=v\n"},
      {"a section alone, missing", "[A]\nk=1\n", "B", std::nullopt, "", "[A]\nk=1\n\n[B]\n"},
      {"a section alone, there", "[A]\nk=1\n", "a", std::nullopt, "", "[A]\nk=1\n"},
      {"the unnamed section", "a=1\n[A]\n", "", "b", "2", "a=1\nb=2\n[A]\n"},
      {"the profile reading: the first of duplicated sections is the section",
       "[A]\nk=1\nj=2\n[A]\nk=3\n", "A", "k", "9", "[A]\nk=9\nj=2\n[A]\nk=3\n", kProfile},
      {"the Linux reading: one section in file order, the key only in its second part",
       "[mysqld]\nport=1\n[client]\n[mysqld]\nsocket=/a\n", "mysqld", "socket", "/b",
       "[mysqld]\nport=1\n[client]\n[mysqld]\nsocket=/b\n"},
      {"the Linux reading: a new key goes to the section's last part",
       "[mysqld]\nport=1\n[client]\n[mysqld]\nsocket=/a\n", "mysqld", "user", "m",
       "[mysqld]\nport=1\n[client]\n[mysqld]\nsocket=/a\nuser=m\n"},
      {"a bare key given a value, spaced as its neighbours", "[mysqld]\nport = 1\nskip-name-resolve\n",
       "mysqld", "skip-name-resolve", "1", "[mysqld]\nport = 1\nskip-name-resolve = 1\n"},
      {"a bare key made", "[mysqld]\nport = 1\n", "mysqld", "skip-networking", std::nullopt,
       "[mysqld]\nport = 1\nskip-networking\n"},
      {"a key made bare", "[mysqld]\n  skip-networking = 0 # no\n", "mysqld", "skip-networking",
       std::nullopt, "[mysqld]\n  skip-networking # no\n"},
      {"a commented default takes the key, its spacing and indentation kept",
       "[Date]\n; Defines the default timezone\n  ;date.timezone =\n\n[X]\n", "Date",
       "date.timezone", "UTC", "[Date]\n; Defines the default timezone\n  date.timezone = UTC\n\n[X]\n"},
      {"a commented default with # and spaces after the mark",
       "[mysqld]\nport=1\n#   bind-address = 127.0.0.1\n", "mysqld", "BIND-ADDRESS", "0.0.0.0",
       "[mysqld]\nport=1\nBIND-ADDRESS = 0.0.0.0\n"},
      {"the profile reading: # is no comment mark, so no commented default",
       "[S]\n#k=1\n", "S", "k", "2", "[S]\n#k=1\nk=2\n", kProfile},
      {"a commented default that would join a value is left; the key goes at the end",
       "[S]\na = 1\n   ;k = 0\n", "S", "k", "2", "[S]\na = 1\nk = 2\n   ;k = 0\n"},
      {"an inline comment stays after the new value", "[unix_http_server]\nchmod=0700 ; socket file mode\n",
       "unix_http_server", "chmod", "0770", "[unix_http_server]\nchmod=0770 ; socket file mode\n"},
      {"the value in force beside an inline comment: nothing changes",
       "[unix_http_server]\nchmod=0700   ; mode\n", "unix_http_server", "chmod", "0700",
       "[unix_http_server]\nchmod=0700   ; mode\n"},
      {"an inline comment goes with an empty value, which it would become",
       "[S]\nk = v ; note\n", "S", "k", "", "[S]\nk = \n"},
      {"the profile reading: no inline comment, the whole text is the value",
       "[S]\nk=v ; note\n", "S", "k", "v ; note", "[S]\nk=v ; note\n", kProfile},
      {"the profile reading: quotes are no part of the value in force",
       "[S]\nk=\"a b\"\n", "S", "k", "a b", "[S]\nk=\"a b\"\n", kProfile},
      {"the profile reading: an indented line is a key of its own",
       "[S]\r\na=1\n  b=2\n", "S", "b", "9", "[S]\r\na=1\n  b=9\n", kProfile},
      {"a name with brackets of its own", "[*.[ch]]\nindent_style = space\n", "*.[ch]",
       "indent_style", "tab", "[*.[ch]]\nindent_style = tab\n"},
      {"an indented comment under a key stays", "[PHP]\nmemory_limit = 128M\n  ; note  \n[Date]\n",
       "PHP", "memory_limit", "256M", "[PHP]\nmemory_limit = 256M\n  ; note  \n[Date]\n"},
      {"a new key copies the spacing most keys have, none before =", "[S]\na =1\nb =2\n", "S", "c",
       "3", "[S]\na =1\nb =2\nc =3\n"},
      {"the value it has already: the line stays as it is", "[A]\nk = v  \n", "A", "k", "v",
       "[A]\nk = v  \n"},
      {"values are compared as readers read them, trimmed", "[A]\nk=v\n", "A", "k", " v ",
       "[A]\nk=v\n"},
      {"a last line without a line end gets one when a line follows it", "[A]\nk=1", "A", "j",
       "2", "[A]\nk=1\nj=2\n"},
      {"a section without keys takes the file's spacing, after its header",
       "[Date]\n; tz\n;date.timezone =\n\n[X]\na = b\n", "Date", "date.timezone", "UTC",
       "[Date]\ndate.timezone = UTC\n; tz\n;date.timezone =\n\n[X]\na = b\n", Reading::kLinux,
       false},
      {"after the last line that is no comment", "[mysqld]\nskip-networking\n# end\n", "mysqld",
       "port", "3306", "[mysqld]\nskip-networking\nport=3306\n# end\n"},
      {"an empty value keeps the spacing", "[A]\nk = v\n", "A", "k", "", "[A]\nk = \n"},
      {"a line without a value is spaced as before =", "[A]\nk =\n", "A", "k", "v",
       "[A]\nk = v\n"},
      {"a value is written as typed", "[A]\nk = v\n", "A", "k", " a  %PATH% ",
       "[A]\nk =  a  %PATH% \n"},
  };
  // The try is the loop's whole body, so a refused case is reported by name and the next one still
  // runs. Only UnmetRequirement is caught here; a RunTimeError would leave the loop and end the
  // test.
  for (const Case& c : cases) try {
    Lines lines(c.before, c.reading);
    // Set after construction, because the constructor fills all the rules from the reading, and
    // before SetKey, which looks at this one when it adds a first copy.
    lines.file.Rules.Uncomment = c.uncomment;
    SetKey(lines.file, "a.ini", c.section, c.key, c.value);
    EXPECT_EQ(lines.Written(), c.after) << c.name;
    // A second run finds what it asked for already there.
    Lines again(c.after, c.reading);
    // The second run starts from the expected text, not from the first run's result, so it is a
    // check of its own. It needs the same rules, or the two runs would not ask for the same thing.
    again.file.Rules.Uncomment = c.uncomment;
    // The key is now found as a copy that holds the value, so Revalue returns an empty range and
    // the line is left alone. A second header, a second copy or changed spacing would show up
    // here.
    SetKey(again.file, "a.ini", c.section, c.key, c.value);
    EXPECT_EQ(again.Written(), c.after) << c.name << " (second run)";
  } catch (const UnmetRequirement& refused) {
    // ADD_FAILURE and not FAIL, since FAIL returns from the test and the cases after this one
    // would not run.
    ADD_FAILURE() << c.name << ": refused: " << refused.Cause;
  }
}

TEST(SetKeyTest, KeptLinesKeepTheirBytes) {
  // A line the verb does not change is written as it was read, whatever its
  // end; only the changed line takes the line end given.
  TextStore store;
  // Each line's text begins its bytes, as the verbs' lines are read.
  const std::string_view read = "[A] \r\nk=1\r\nj = 2\t\n";
  // Each line is a pair of views into `read`: its text without the line end, then its bytes with
  // it. The first line is 6 bytes, "[A] " and CRLF, so the second starts at 6; that one is 5 bytes
  // long, so the third starts at 11. The offsets must be counted again if `read` changes.
  KeyFile file{{{read.substr(0, 4), read.substr(0, 6)},
                {read.substr(6, 3), read.substr(6, 5)},
                {read.substr(11, 6), read.substr(11, 7)}},
               &store,
               RulesOf(Reading::kProfile)};
  SetKey(file, "a.ini", "A", "k", "3");
  // The changed line comes from MadeLine, which gives it no bytes of its own, so it ends with the
  // CRLF passed here. The last line keeps its tab and lone LF although CRLF was passed.
  EXPECT_EQ(BytesOf(file.Lines, "\r\n"), "[A] \r\nk=3\r\nj = 2\t\n");
}

TEST(SetKeyTest, ALineTooLongIsRefused) {
  // No key in the file means no spacing or indentation to copy, so the new line is exactly "k="
  // and the value. That makes the length below easy to count.
  Lines lines("[A]\n");
  try {
    // "k=" adds 2 bytes to the 32,766 of the value. The line is 32,768 bytes, one more than the
    // 32,767 the error message allows.
    SetKey(lines.file, "a.ini", "A", "k", std::string(32766, 'v'));
    FAIL() << "no failure";
  } catch (const RunTimeError& error) {
    // Only the number is compared. MadeLine does not know the file's name and throws with an empty
    // one, and it does so before the line is inserted.
    EXPECT_EQ(error.Number, kOutOfStringSpace);
  }
}

TEST(DeleteKeysTest, RemovesEveryLineOfTheKeyOrTheSection) {
  struct Case {
    const char* name;
    std::string before;
    std::string section;
    // Without a key the whole section goes, header included. With one, only that key's lines go
    // and the header stays, even over a section left empty.
    Key key;
    // What DeleteKeys must return: whether there was something to remove. In the cases where it is
    // false the text must also come back byte for byte.
    bool found;
    std::string after;
  };
  // In the first case "k=1" goes with its continuation "  more", then "K = 3", and "k=4" under
  // [a], because names match without case and both headers name one section. In the second, "[ a
  // ]" is also section A, so blanks inside the brackets do not count, and the blank line before
  // [B] goes with the first part.
  const std::vector<Case> cases = {
      {"every line of the key in every section of the name, continuations with them",
       "[A]\nk=1\n  more\nj=2\nK = 3\n[a]\nk=4\n[B]\nk=5\n", "A", "k", true,
       "[A]\nj=2\n[a]\n[B]\nk=5\n"},
      {"every section of the name, header to the next header",
       "[A]\na=1\n\n[B]\nb=2\n[ a ]\nc=3\n", "A", std::nullopt, true, "[B]\nb=2\n"},
      {"the unnamed section: the lines before the first header, to the comments that end it",
       "top=1\n; c\n[A]\n", "", std::nullopt, true, "; c\n[A]\n"},
      {"a key not there", "[A]\nk=1\n", "A", "j", false, "[A]\nk=1\n"},
      {"a key in a section not there", "[A]\nk=1\n", "B", "k", false, "[A]\nk=1\n"},
      {"a section not there", "[A]\nk=1\n", "B", std::nullopt, false, "[A]\nk=1\n"},
      {"an empty unnamed section", "[A]\n", "", std::nullopt, false, "[A]\n"},
      {"a commented key is no key", "[A]\n;k=1\n", "A", "k", false, "[A]\n;k=1\n"},
  };
  for (const Case& c : cases) {
    // Read by the Linux rules, the default of Lines, which is why an indented line belongs to the
    // key above it in these cases.
    Lines lines(c.before);
    EXPECT_EQ(DeleteKeys(lines.file, "a.ini", c.section, c.key), c.found) << c.name;
    EXPECT_EQ(lines.Written(), c.after) << c.name;
  }
}

// Where the reading continues values, a line indented under a bare key is
// a key of its own; an edit that would put it into a value (the bare key
// deleted, or given "=") is refused, and so is none in the profile reading.
TEST(KeyEditsTest, AnEditThatWouldJoinAnIndentedLineToAValueIsRefused) {
  // Read by the Linux rules this holds three keys: z is one of its own only because the line above
  // it has no "=". Without "bare", z would fall into k's value and leave one key where two should
  // remain. With "bare = v" it would fall into that value, leaving two of three. With a copy added
  // below "bare", it would leave three of four.
  const std::string text = "[S]\nk = 1\nbare\n  z = 2\n";
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing. Each must pass "a.ini",
    // the name the refusal is checked for.
    void (*edit)(KeyFile& file);
  };
  const std::vector<Case> cases = {
      {"the bare key between them deleted",
       [](KeyFile& f) { DeleteKeys(f, "a.ini", "S", "bare"); }},
      {"the bare key given a value", [](KeyFile& f) { SetKey(f, "a.ini", "S", "bare", "v"); }},
      {"a copy with a value added after the bare one",
       [](KeyFile& f) { AddKey(f, "a.ini", "S", "bare", "v"); }},
  };
  for (const Case& c : cases) {
    // SetKey and AddKey change the lines first and count the keys afterwards, so a refused edit
    // has already altered them in memory. Such lines cannot serve another case, and a caller must
    // drop them instead of writing them out.
    Lines linux_lines(text);
    try {
      c.edit(linux_lines.file);
      ADD_FAILURE() << c.name << ": not refused: " << linux_lines.Written();
    } catch (const UnmetRequirement& refused) {
      EXPECT_EQ(refused.FileName, "a.ini") << c.name;
      EXPECT_NE(refused.Cause.find("indented line"), std::string::npos) << refused.Cause;
    }
    // Where no line continues a value, RequireKeyCount returns before counting, so the same edits
    // go through.
    Lines profile(text, Reading::kProfile);
    EXPECT_NO_THROW(c.edit(profile.file)) << c.name << " (profile)";
  }
}

TEST(GetKeysTest, PrintsValuesKeysAndSectionsInEachFormat) {
  // Engine is there twice with different values, and PHP twice in different case, to tell the two
  // readings apart. The quote line holds both kinds of quote, a backslash and trailing blanks, to
  // test escaping and trimming together.
  const std::string text =
      "top = 0\n"
      "[PHP]\n"
      "memory_limit = 128M\n"
      "Engine=On\n"
      "engine=Off\n"
      "quote = it's \"x\"\\ \t\n"
      "[options]\n"
      "install_requires =\n"
      "    requests\n"
      "\n"
      "    # pinned\n"
      "    click\n"
      "\n"
      "[php]\n"
      "late=1\n";
  struct Case {
    // No section asks for the names of the sections, a section alone for its keys, and both for
    // one value. An empty section name is different from none: it means the lines before the first
    // header.
    Key section;
    Key key;
    GetFormat format;
    std::string out;
    Reading reading = Reading::kLinux;
  };
  const Reading kProfile = Reading::kProfile;
  // For engine, the profile reading takes the first copy, On, and the Linux one the last, Off. The
  // value of install_requires starts with an empty line, as nothing follows its "=", and the blank
  // line and comment between requests and click leave a single empty line. For the shell, the
  // quote in it's becomes '\'' : the string is closed, an escaped quote added and the string
  // opened again. The list of sections leaves out the unnamed one and gives PHP once, as first
  // written.
  const std::vector<Case> cases = {
      {"PHP", "MEMORY_LIMIT", GetFormat::kLines, "128M\n"},
      {"PHP", "engine", GetFormat::kLines, "On\n", kProfile},
      {"PHP", "engine", GetFormat::kLines, "Off\n"},
      {"options", "install_requires", GetFormat::kLines, "\nrequests\n\nclick\n"},
      {"options", "install_requires", GetFormat::kLines, "\n", kProfile},
      {"options", "requests", GetFormat::kLines, "\n", kProfile},
      {"", "top", GetFormat::kLines, "0\n"},
      {"PHP", std::nullopt, GetFormat::kLines, "memory_limit\nEngine\nquote\n", kProfile},
      {"PHP", std::nullopt, GetFormat::kLines, "memory_limit\nEngine\nquote\nlate\n"},
      {std::nullopt, std::nullopt, GetFormat::kLines, "PHP\noptions\n"},
      {"PHP", "quote", GetFormat::kShell, "quote='it'\\''s \"x\"\\'\n"},
      {"PHP", std::nullopt, GetFormat::kShell,
       "memory_limit='128M'\nEngine='On'\nquote='it'\\''s \"x\"\\'\n", kProfile},
      {"PHP", std::nullopt, GetFormat::kShell,
       "memory_limit='128M'\nEngine='Off'\nquote='it'\\''s \"x\"\\'\nlate='1'\n"},
      {std::nullopt, std::nullopt, GetFormat::kShell, "'PHP' 'options'\n"},
      {"PHP", "quote", GetFormat::kJson, "\"it's \\\"x\\\"\\\\\"\n"},
      {"options", std::nullopt, GetFormat::kJson,
       "{\"install_requires\": \"\\nrequests\\n\\nclick\"}\n"},
      {std::nullopt, std::nullopt, GetFormat::kJson, "[\"PHP\", \"options\"]\n"},
  };
  for (const Case& c : cases) {
    Lines lines(text, c.reading);
    // A dash stands for a name not given, so that it differs in the message from the empty name.
    // The word of the rules is added because some cases differ in the reading alone.
    const std::string what = std::string(c.section.value_or("-")) + "/" +
                             std::string(c.key.value_or("-")) + "/" +
                             std::to_string(static_cast<int>(c.format)) + "/" +
                             std::string(lines.file.Rules.Word);
    EXPECT_EQ(GetKeys(lines.file, "php.ini", c.section, c.key, c.format).Printed, c.out) << what;
  }
}

// The profile functions take the pair of quotes off a value and keep what
// is inside, blanks too; a value over several lines loses the blank lines
// and blanks that end it.
TEST(GetKeysTest, BlanksInsideQuotesStayAndTrailingLinesGo) {
  struct Case {
    const char* name;
    std::string text;
    Reading reading;
    std::string out;
  };
  // In the second case the blanks after the closing quote are dropped and then the quotes, which
  // leaves " a b " with its inner blanks. The LF at the end of each output is added by the
  // printing and is no part of the value.
  const std::vector<Case> cases = {
      {"double quotes", "[S]\nk=\" sp \"\n", Reading::kProfile, " sp \n"},
      {"single quotes, blanks after them", "[S]\nk = ' a b '  \n", Reading::kProfile, " a b \n"},
      {"no quotes", "[S]\nk=  plain  \n", Reading::kProfile, "plain\n"},
      {"quotes kept by the Linux reading", "[S]\nk=\" sp \"\n", Reading::kLinux, "\" sp \"\n"},
      {"a value over lines", "[S]\nk = v\n  more  \n\n\n[T]\n", Reading::kLinux, "v\nmore\n"},
  };
  for (const Case& c : cases) {
    Lines lines(c.text, c.reading);
    EXPECT_EQ(GetKeys(lines.file, "a.ini", "S", "k", GetFormat::kLines).Printed, c.out) << c.name;
  }
}

TEST(GetKeysTest, JsonHoldsAnyBytesAsValidText) {
  // Read back by a JSON parser: a well-formed character stays itself, a
  // control byte is kept, and each byte of a malformed sequence reads as the
  // character of its value (E9 as U+00E9).
  struct Case {
    const char* name;
    std::string value;
    std::string read_back;
  };
  // C0 AF is no well-formed character, so its bytes are read as U+00C0 and U+00AF, which are C3 80
  // and C2 AF in UTF-8. F4 8F BF BF is U+10FFFF and stays whole, while F4 90 80 80 is one past it
  // and is taken apart. The literals ending in "b" are split because a hex escape takes in every
  // hex digit after it, and b is one.
  const std::vector<Case> cases = {
      {"two bytes, a control byte and a lone byte", "caf\xc3\xa9 \x01 \xe9",
       "caf\xc3\xa9 \x01 \xc3\xa9"},
      {"four bytes", "smile \xf0\x9f\x98\x80!", "smile \xf0\x9f\x98\x80!"},
      {"the last character there is", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"overlong slash in two bytes", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"overlong slash in three bytes", "a\xe0\x80\xaf" "b", "a\xc3\xa0\xc2\x80\xc2\xaf" "b"},
      {"overlong in four bytes", "\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},
      {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
      {"beyond the last character", "\xf4\x90\x80\x80",
       "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
      {"four bytes cut short", "\xf0\x9f\x98", "\xc3\xb0\xc2\x9f\xc2\x98"},
  };
  for (const Case& c : cases) {
    Lines lines("[A]\nk=" + c.value + "\n");
    std::string json;
    ASSERT_NO_THROW(json = GetKeys(lines.file, "a.ini", "A", "k", GetFormat::kJson).Printed)
        << c.name;
    // Checked before parsing, because parse throws on malformed text and the failure would then
    // not show the output. The parser also rejects strings that are not valid UTF-8, so a raw byte
    // let through fails here.
    ASSERT_TRUE(nlohmann::json::accept(json)) << c.name << ": " << json;
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), c.read_back) << c.name;
  }
}

TEST(GetKeysTest, MissingNamesAndShellNamesAreRefused) {
  // One Lines serves every case, since these calls only ask for values. Each section pairs an
  // ordinary key k, or none, with a name the shell format must refuse: one with a dot, one that
  // starts with a digit, and PATH.
  Lines lines("[A]\nk=1\ndate.timezone=UTC\n[N]\nk=1\n1abc=x\n[P]\nPATH=/tmp\n");
  struct Case {
    Key section;
    Key key;
    GetFormat format;
    std::string reason;  // UnmetRequirement's, or the RunTimeError's cause
  };
  // A missing section is reported before the key is looked for, so B gives the same reason with
  // and without k. The unnamed section counts as missing because the text starts with a header.
  // Asked for all of A, the shell format refuses the whole section over date.timezone, although k
  // comes first and would do.
  const std::vector<Case> cases = {
      {"B", std::nullopt, GetFormat::kLines, "no section \"B\""},
      {"B", "k", GetFormat::kLines, "no section \"B\""},
      {"A", "j", GetFormat::kLines, "no key \"j\" in section \"A\""},
      {"", "k", GetFormat::kLines, "no section \"\""},
      {"A", "date.timezone", GetFormat::kShell,
       "the key \"date.timezone\" is no shell variable name, so --format=sh cannot give it"},
      {"A", std::nullopt, GetFormat::kShell,
       "the key \"date.timezone\" is no shell variable name, so --format=sh cannot give it"},
      {"N", "1abc", GetFormat::kShell,
       "the key \"1abc\" is no shell variable name, so --format=sh cannot give it"},
      {"N", std::nullopt, GetFormat::kShell,
       "the key \"1abc\" is no shell variable name, so --format=sh cannot give it"},
      {"P", std::nullopt, GetFormat::kShell,
       "the key \"PATH\" would set the shell variable PATH, which the shell or the programs it "
       "starts act on, so --format=sh refuses it (--sh-prefix=PREFIX puts a prefix before every "
       "name)"},
  };
  for (const Case& c : cases) {
    // Stays empty when nothing is thrown, so a call that wrongly succeeds fails the comparison at
    // the end of the loop.
    std::string reason;
    try {
      GetKeys(lines.file, "a.ini", c.section, c.key, c.format);
    } catch (const UnmetRequirement& missing) {
      EXPECT_EQ(missing.FileName, "a.ini") << c.reason;
      reason = missing.Cause;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number, kIllegalFunctionCall) << c.reason;
      reason = error.Cause;
    }
    EXPECT_EQ(reason, c.reason) << c.reason;
  }
}

TEST(MergeFragmentTest, SetsEveryKeyOfTheFragmentInOrder) {
  const std::string before = "[A]\na = 1\n\n[B]\nb=2\n";
  // C has a header and no keys, and stands before B, which the file already has. This shows that a
  // section alone is made too, and that new sections come in the fragment's order after the file's
  // own.
  Lines fragment("top=t\n[A]\na=10\nnew = n\n[C]\n[B]\nb=20\n[D]\nd=4\n");
  Lines merged(before);
  MergeFragment(merged.file, "a.ini", fragment.file, "frag.ini");
  Lines one_by_one(before);
  SetKey(one_by_one.file, "a.ini", "", "top", "t");
  SetKey(one_by_one.file, "a.ini", "A", "a", "10");
  SetKey(one_by_one.file, "a.ini", "A", "new", "n");
  // The same call MergeFragment makes for every header of the fragment. For A and B, which are
  // there, it returns without a change, so it is left out of this list.
  SetKey(one_by_one.file, "a.ini", "C", std::nullopt, std::nullopt);
  SetKey(one_by_one.file, "a.ini", "B", "b", "20");
  // Here AddSection makes header and key in one go, while MergeFragment makes the header first and
  // then adds d to an empty section. Both take the spacing from the whole file, so the results
  // must agree.
  SetKey(one_by_one.file, "a.ini", "D", "d", "4");
  // When top is set, "a = 1" and "b=2" tie at one each and the first wins, giving "top = t". By
  // the time d is set, three keys are spaced against one that is not, so it is "d = 4". The line
  // b=20 keeps its own layout.
  const std::string expected = "top = t\n[A]\na = 10\nnew = n\n\n[B]\nb=20\n\n[C]\n\n[D]\nd = 4\n";
  EXPECT_EQ(one_by_one.Written(), expected);
  EXPECT_EQ(merged.Written(), expected);
}

TEST(MergeFragmentTest, AValueOverSeveralLinesIsRefused) {
  Lines merged("[A]\n");
  // The key k is at index 1 and its two continuation lines make its End 4, not 2, which is what
  // MergeFragment refuses.
  Lines fragment("[A]\nk =\n  one\n  two\n");
  try {
    MergeFragment(merged.file, "a.ini", fragment.file, "frag.ini");
    FAIL() << "no failure";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number, kIllegalFunctionCall);
    EXPECT_EQ(error.FileName, "frag.ini");
    EXPECT_EQ(error.Line, 2);
  }
  EXPECT_EQ(merged.Written(), "[A]\n");
}

}  // namespace
}  // namespace zoruzi
