// The two ways a file's keys are read, as one table of rules: the reading of
// the Windows profile functions, which readers of a DOS file (CR LF) use, and
// the reading Linux programs share (PHP, MariaDB, Samba, systemd, git,
// configparser), for a file of LF lines. A run chooses one reading, once, and
// every verb consults its rules; no verb asks which reading it is.
#ifndef ZORUZI_KEYS_KEY_RULES_H_
#define ZORUZI_KEYS_KEY_RULES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zoruzi {

enum class Reading { kProfile, kLinux };

// A key, and its value (none: the bare key), that a section must hold.
struct HeldKey {
  std::string Key;
  std::optional<std::string> Value;
};

struct KeyRules {
  Reading Name = Reading::kLinux;
  std::string_view Word = "linux";  // as --reading, --json and -v name it

  // The copy of a key that readers take, of the copies in file order: the
  // last (true) or the first.
  bool TakesLastCopy = true;
  // Sections of the same name are one section, in file order (true); else
  // the first of them is the section and the others are never read.
  bool JoinsSections = true;
  // A line indented deeper than the key line above it continues that key's
  // value, as configparser reads it (true); else it is a line of its own.
  bool IndentedLinesContinue = true;
  // The first character (after blanks) that makes a line a comment.
  std::string_view CommentMarks = ";#";
  // Blanks and then a comment mark, after the first character of a value,
  // begin a comment that is no part of the value (true).
  bool InlineComments = true;
  // One pair of quotes around a value ("..." or '...') is no part of it.
  bool StripsQuotes = false;

  // Switches of the run, the same in either reading.
  // A key with no copy takes the place of a commented line of it
  // (--no-uncomment: false).
  bool Uncomment = true;
  // The key lines a verb writes (new ones, and those it gives a value) have
  // no blanks around "=" (--no-extra-spaces); a line holding the value
  // already is not written, so it keeps its spacing.
  bool NoExtraSpaces = false;
  // Of the sections of the name, the first (one header and its lines) that
  // holds every key here with its value (none: the bare key) is the section
  // a verb edits, and the only one; with none holding them there is no such
  // section, and one made holds them (--section-has=KEY=VALUE).
  // The keys are the run's own (its command line), which outlive it.
  std::span<const HeldKey> SectionHas = {};
};

// The rules of `reading`, as the table holds them.
KeyRules RulesOf(Reading reading);

// The reading named `word` ("profile" or "linux"), or none.
std::optional<Reading> ReadingNamed(std::string_view word);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEY_RULES_H_
