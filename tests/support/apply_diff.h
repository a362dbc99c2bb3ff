// Applies a unified diff to a text in memory, strictly, as patch would with
// no fuzz: every context and removed line must be where its hunk says. For
// the diff's unit tests and the fuzz target, where running patch itself
// would be too slow.
#ifndef ZORUZI_TESTS_SUPPORT_APPLY_DIFF_H_
#define ZORUZI_TESTS_SUPPORT_APPLY_DIFF_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoruzi::testing {

// The lines of `text`, each with its line feed (the last one may have none).
inline std::vector<std::string_view> DiffLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

// Reads "A" or "A,B" from `text` at `at`; a missing count is 1.
inline bool ReadRange(std::string_view text, std::size_t& at, long& start, long& count) {
  const auto number = [&text, &at](long& out) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    out = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      out = out * 10 + (text[at++] - '0');
    return true;
  };
  if (!number(start)) return false;
  count = 1;
  if (at < text.size() && text[at] == ',') {
    ++at;
    if (!number(count)) return false;
  }
  return true;
}

// The text `diff` turns `former` into, or nothing when it does not apply.
inline std::optional<std::string> ApplyUnifiedDiff(std::string_view former, std::string_view diff) {
  const std::vector<std::string_view> old_lines = DiffLines(former);
  const std::vector<std::string_view> lines = DiffLines(diff);
  if (diff.empty()) return std::string(former);
  if (lines.size() < 2 || !lines[0].starts_with("--- ") || !lines[1].starts_with("+++ ")) {
    return std::nullopt;
  }
  std::string out;
  std::size_t next_old = 0;  // old lines before it are done
  std::size_t i = 2;
  // The line a hunk line carries: after its mark, and without its line feed
  // when a "\ No newline" line follows.
  const auto content = [&lines](std::size_t k) {
    std::string_view text = lines[k].substr(1);
    if (k + 1 < lines.size() && lines[k + 1].starts_with("\\ No newline at end of file")) {
      if (!text.ends_with('\n')) return std::optional<std::string_view>();
      text.remove_suffix(1);
    }
    return std::optional<std::string_view>(text);
  };
  while (i < lines.size()) {
    std::string_view header = lines[i++];
    if (!header.starts_with("@@ -")) return std::nullopt;
    std::size_t at = 4;
    long old_start = 0, old_count = 0, new_start = 0, new_count = 0;
    if (!ReadRange(header, at, old_start, old_count)) return std::nullopt;
    if (header.substr(at, 2) != " +") return std::nullopt;
    at += 2;
    if (!ReadRange(header, at, new_start, new_count) || header.substr(at) != " @@\n") {
      return std::nullopt;
    }
    // An empty side names the line before it.
    const auto first = static_cast<std::size_t>(old_count == 0 ? old_start : old_start - 1);
    if (first < next_old || first > old_lines.size()) return std::nullopt;
    for (; next_old < first; ++next_old) out.append(old_lines[next_old]);
    // The new side must start where the text made so far ends.
    const auto new_first = static_cast<std::size_t>(new_count == 0 ? new_start : new_start - 1);
    if (new_first != DiffLines(out).size()) return std::nullopt;
    long olds = 0, news = 0;
    while (i < lines.size() && !lines[i].starts_with("@@")) {
      const char mark = lines[i][0];
      const std::optional<std::string_view> text = content(i);
      if (!text) return std::nullopt;
      if (mark == ' ' || mark == '-') {
        if (next_old >= old_lines.size() || old_lines[next_old] != *text) return std::nullopt;
        ++next_old;
        ++olds;
      }
      if (mark == ' ' || mark == '+') {
        out.append(*text);
        ++news;
      }
      if (mark != ' ' && mark != '-' && mark != '+') return std::nullopt;
      ++i;
      if (i < lines.size() && lines[i].starts_with("\\ No newline at end of file")) ++i;
    }
    if (olds != old_count || news != new_count) return std::nullopt;
  }
  for (; next_old < old_lines.size(); ++next_old) out.append(old_lines[next_old]);
  return out;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_APPLY_DIFF_H_
