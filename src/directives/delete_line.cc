#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "directives/directives.h"
#include "files/text.h"

namespace zoruzi {

namespace {

// Each statement deletes the first line of the section that equals it
// without regard to case and that no earlier statement deleted. A line
// equals only the statements of its own class (the texts equal to it
// without regard to case), so the k-th statement of a class deletes the
// k-th line of that class, whatever the statements of other classes do: a
// deleted line becomes DeletedMark, which neither ends the section nor
// joins a class of loaded text. (A statement equal to DeletedMark itself
// would only turn such a line into DeletedMark again, which changes
// nothing.) One pass over the section against a table of the statements'
// classes thus deletes exactly the lines that a scan of the section for
// each statement in turn would, in time that grows with the lines plus the
// statements, not with their product.
struct StatementClass {
  std::string_view Text;    // the first statement of the class
  int Left = 0;             // statements of the class that have deleted no line yet
  int NextSameDigest = -1;  // another class whose texts have the same digest
};

class StatementClasses {
 public:
  explicit StatementClasses(std::uint64_t seed) : seed_(seed) {}

  void Add(std::string_view statement) {
    left_ += 1;
    if (!hashed_) {
      // A block holds few statements as a rule: they are compared with each
      // line outright, which costs less than a digest of the line.
      for (StatementClass& held : classes_) {
        if (EqualIgnoringCase(held.Text, statement)) {
          held.Left += 1;
          return;
        }
      }
      classes_.push_back(StatementClass{statement, 1, -1});
      if (classes_.size() > kFewClasses) FileAll();
      return;
    }
    const int at = ClassOf(statement);
    if (at >= 0) {
      classes_[static_cast<std::size_t>(at)].Left += 1;
      return;
    }
    classes_.push_back(StatementClass{statement, 1, -1});
    File(static_cast<int>(classes_.size()) - 1);
  }

  // Takes one statement of the class of `line`, if one is left: true when
  // the line is to be deleted.
  bool Take(std::string_view line) {
    int at = -1;
    if (!hashed_) {
      // Most lines differ from every statement in length, told here
      // without a call.
      for (std::size_t i = 0; i < classes_.size() && at < 0; ++i) {
        const std::string_view text = classes_[i].Text;
        if (text.size() == line.size() && EqualIgnoringCase(text, line)) at = static_cast<int>(i);
      }
    } else if (line.size() < lengths_.size() && lengths_[line.size()]) {
      at = ClassOf(line);
    }
    if (at < 0) return false;
    StatementClass& held = classes_[static_cast<std::size_t>(at)];
    if (held.Left == 0) return false;
    held.Left -= 1;
    left_ -= 1;
    return true;
  }

  bool AnyLeft() const { return left_ > 0; }

 private:
  // Past this many classes, a line is looked up by the digest of its
  // capitals instead of compared with each.
  static constexpr std::size_t kFewClasses = 8;

  // The class of the texts equal to `text` without regard to case, or -1.
  int ClassOf(std::string_view text) const {
    const auto found = first_.find(DigestOf(text, true, seed_));
    if (found == first_.end()) return -1;
    for (int at = found->second; at >= 0;
         at = classes_[static_cast<std::size_t>(at)].NextSameDigest) {
      if (EqualIgnoringCase(classes_[static_cast<std::size_t>(at)].Text, text)) return at;
    }
    return -1;
  }
  // Files class `at`, new, under its digest and its length.
  void File(int at) {
    const std::string_view text = classes_[static_cast<std::size_t>(at)].Text;
    if (lengths_.size() <= text.size()) lengths_.resize(text.size() + 1);
    lengths_[text.size()] = true;
    const auto [found, added] = first_.try_emplace(DigestOf(text, true, seed_), at);
    if (added) return;
    int last = found->second;
    while (classes_[static_cast<std::size_t>(last)].NextSameDigest >= 0) {
      last = classes_[static_cast<std::size_t>(last)].NextSameDigest;
    }
    classes_[static_cast<std::size_t>(last)].NextSameDigest = at;
  }
  void FileAll() {
    hashed_ = true;
    for (std::size_t at = 0; at < classes_.size(); ++at) File(static_cast<int>(at));
  }

  std::uint64_t seed_;
  std::vector<StatementClass> classes_;
  bool hashed_ = false;                           // looked up by digest (more than kFewClasses)
  std::unordered_map<std::uint64_t, int> first_;  // by digest of the capitals
  std::vector<bool> lengths_;                     // the statements' lengths
  int left_ = 0;
};

// The statements run from the line after the section line to the first line
// beginning with "[" or "EOF", that line included: it is applied as a
// statement before it ends the list. The pattern sentinel is no statement:
// it would delete an INI line reading eof in small letters. An empty
// statement (a blank line between blocks) deletes nothing; under the DOS
// rules it could match nothing anyway, as an empty line ends the section
// before it is compared.
void CollectStatements(const RunState& s, StatementClasses& classes) {
  for (int at = s.PatternCursor + 1; at < s.PatternCount; ++at) {
    const std::string& statement = PatternLine(s, at);
    if (!statement.empty()) classes.Add(statement);
    if (BeginsWithBracket(statement) || BeginsWithEof(statement)) return;
  }
}

// Where the section ends: at a line beginning with "[" or "EOF", and in a
// DOS file at its first empty line. A Linux file often has one right after
// the header (php.ini's [PHP], smb.conf's [global]) or between groups of
// keys, so in a file read by LF the section runs on to the next header.
bool EndsSection(const RunState& s, std::string_view line) {
  return BeginsWithBracket(line) || BeginsWithEof(line) ||
         (line.empty() && s.IniLineEnds != LineEnds::kLineFeed);
}

// The reference: the section scanned from its header for each statement in
// turn. Run with the index off, so that the tests can compare the two.
void DeleteStatementsOneByOne(RunState& s) {
  for (int at = s.PatternCursor + 1; at < s.PatternCount; ++at) {
    const std::string& statement = PatternLine(s, at);
    for (int line = s.SectionIndex + 1; line < s.IniCount && !statement.empty(); ++line) {
      const IniLineEntry& entry = IniLine(s, line);
      if (EndsSection(s, entry)) break;
      if (SameTextIgnoringCase(s.Digests, statement, entry)) {
        IniLine(s, line) = s.DeletedMark;
        break;
      }
    }
    if (BeginsWithBracket(statement) || BeginsWithEof(statement)) break;
  }
}

void DeleteStatements(RunState& s) {
  if (!s.IniIndex.Enabled) {
    DeleteStatementsOneByOne(s);
    s.SectionIndex = 0;
    return;
  }
  StatementClasses classes(s.Digests.Seed);
  CollectStatements(s, classes);
  const auto& lines = std::as_const(s.IniLines);
  for (int at = s.SectionIndex + 1; at < s.IniCount && classes.AnyLeft(); ++at) {
    const std::string_view line = lines[static_cast<std::size_t>(at)];
    if (EndsSection(s, line)) break;
    if (classes.Take(line)) IniLine(s, at) = s.DeletedMark;
  }
  s.SectionIndex = 0;
}

}  // namespace

void RunDeleteLine(RunState& s) {
  FindSection(s);
  if (s.SectionIndex != 0) DeleteStatements(s);
  s.PatternCursor = s.SavedCursor;
}

}  // namespace zoruzi
