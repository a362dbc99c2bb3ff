#include "keys/key_rules.h"

namespace zoruzi {

namespace {

// The profile reading: what GetPrivateProfileString and
// WritePrivateProfileString do with a file, as the differential test
// against those functions checks; each rule is read in one place only.
constexpr KeyRules kProfileRules{
    .Name = Reading::kProfile,
    .Word = "profile",
    .TakesLastCopy = false,
    .JoinsSections = false,
    .IndentedLinesContinue = false,
    .CommentMarks = ";",
    .InlineComments = false,
    .StripsQuotes = true,
};

// The Linux reading: the last copy wins (PHP, MariaDB, Samba, systemd, git,
// crudini), a repeated section goes on where it stopped (a MariaDB group,
// a systemd unit's drop-in), an indented line continues a value and an
// inline comment is none of it (configparser, supervisor).
constexpr KeyRules kLinuxRules{};

}  // namespace

KeyRules RulesOf(Reading reading) {
  return reading == Reading::kProfile ? kProfileRules : kLinuxRules;
}

std::optional<Reading> ReadingNamed(std::string_view word) {
  if (word == kProfileRules.Word) return Reading::kProfile;
  if (word == kLinuxRules.Word) return Reading::kLinux;
  return std::nullopt;
}

}  // namespace zoruzi
