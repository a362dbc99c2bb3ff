// The two ways a file's keys are read, as one table of rules: the reading of
// the Windows profile functions, which readers of a DOS file (CR LF) use, and
// the reading Linux programs share (PHP, MariaDB, Samba, systemd, git,
// configparser), for a file of LF lines. A run chooses one reading, once, and
// every verb consults its rules; no verb asks which reading it is.
#ifndef ZORUZI_KEYS_KEY_RULES_H_
#define ZORUZI_KEYS_KEY_RULES_H_

#include <optional>
#include <string_view>

namespace zoruzi {

enum class Reading { kProfile, kLinux };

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
  // Room for the switches that match another tool's handling of keys (a
  // configuration manager's spacing and section rules) as they come: each
  // one a field here, read where the rule it changes is applied.
};

// The rules of `reading`, as the table holds them.
KeyRules RulesOf(Reading reading);

// The reading named `word` ("profile" or "linux"), or none.
std::optional<Reading> ReadingNamed(std::string_view word);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEY_RULES_H_
