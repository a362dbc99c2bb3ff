#include "directives/line_index.h"

#include <array>
#include <vector>

#include "directives/directives.h"
#include "files/text.h"

namespace zoruzi {

std::size_t TextKeyHash::operator()(std::string_view text) const {
  return static_cast<std::size_t>(DigestOf(text, false, Seed));
}

namespace {

void AddKey(LineIndex& index, std::string_view text) {
  index.Keys.emplace(text, static_cast<int>(index.Keys.size()));
  if (index.Lengths.size() <= text.size()) index.Lengths.resize(text.size() + 1);
  index.Lengths[text.size()] = true;
}

int KeyOf(const LineIndex& index, std::string_view text) {
  if (text.size() >= index.Lengths.size() || !index.Lengths[text.size()]) return kNoKey;
  const auto found = index.Keys.find(text);
  return found == index.Keys.end() ? kNoKey : found->second;
}

// Whether a text can be one of the index's: false for every text whose
// length or first byte no text of the index has.
class KeyFilter {
 public:
  explicit KeyFilter(const LineIndex& index) : lengths_(index.Lengths.size(), 0) {
    for (std::size_t n = 0; n < lengths_.size(); ++n) lengths_[n] = index.Lengths[n] ? 1 : 0;
    for (const auto& [text, key] : index.Keys) {
      if (!text.empty()) firsts_[static_cast<unsigned char>(text.front())] = true;
    }
  }

  bool MayBeKey(std::string_view text) const {
    if (text.size() >= lengths_.size() || lengths_[text.size()] == 0) return false;
    return text.empty() || firsts_[static_cast<unsigned char>(text.front())];
  }

 private:
  std::vector<unsigned char> lengths_;  // by length, as LineIndex::Lengths, a byte each
  std::array<bool, 256> firsts_{};
};

}  // namespace

void IndexIniLines(RunState& s) {
  LineIndex& index = s.IniIndex;
  index.Keys = decltype(index.Keys)(0, TextKeyHash{s.Digests.Seed});
  index.Lengths.clear();
  if (!index.Enabled) return;
  // The section line of every directive, and every line a [DeleteSection]
  // may try, which runs up to the next directive line. Taking every line
  // that begins with a directive text, whether or not the dispatcher will
  // run it, can only add texts.
  for (int i = 1; i < s.PatternCount; ++i) {
    const std::string& line = PatternLine(s, i);
    if (!IsDirectiveLine(line)) continue;
    AddKey(index, PatternLine(s, i + 1));
    if (!line.starts_with(kDeleteSection)) continue;
    for (int j = i + 2; j < s.PatternCount && !IsDirectiveLine(PatternLine(s, j)); ++j) {
      AddKey(index, PatternLine(s, j));
    }
  }
  // Most lines of a large file are keys and values that no directive names:
  // told apart by their length and first byte, in line, they cost a few
  // instructions each, and only the rest are looked up. The sentinel is
  // never found, so it is filed under no key.
  const KeyFilter filter(index);
  s.IniLines.FileAll(static_cast<int>(index.Keys.size()),
                     [&s, &index, &filter](std::size_t slot, const IniLineEntry& entry) {
                       const std::string_view text = entry.Text();
                       if (!filter.MayBeKey(text)) return kNoKey;
                       if (slot == 0 || slot >= static_cast<std::size_t>(s.IniCount)) return kNoKey;
                       return KeyOf(index, text);
                     });
}

int FirstEqualLine(RunState& s, std::string_view text) {
  const int key = KeyOf(s.IniIndex, text);
  if (key == kNoKey) return -1;
  // An entry filed under the key was equal to `text` when it was filed;
  // deleting it since has made it DeletedMark, which equals no text.
  const std::size_t slot = s.IniLines.FirstWithKey(
      key, [&s, text](std::size_t at) { return IniLine(s, static_cast<int>(at)) == text; });
  return slot < static_cast<std::size_t>(s.IniCount) ? static_cast<int>(slot) : 0;
}

void PutIniLine(RunState& s, int slot, std::string_view text) {
  s.IniLines.Put(static_cast<std::size_t>(slot), text, KeyOf(s.IniIndex, text));
}

void InsertIniLine(RunState& s, int slot, std::string_view text) {
  s.IniLines.Insert(static_cast<std::size_t>(slot), text, KeyOf(s.IniIndex, text));
  s.IniCount += 1;
}

}  // namespace zoruzi
