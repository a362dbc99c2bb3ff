#include "files/diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zoruzi {

namespace {

constexpr std::size_t kContext = 3;

// The most steps the shortest-edit search takes before it settles for a
// plainer diff (all of the differing middle out, then all of it in): its
// memory grows with the square of the steps. A run changes a few lines, so
// the limit is met only by garbage; the diff is then longer, never wrong.
constexpr std::size_t kMostSteps = 1024;
constexpr std::size_t kMostWork = 50'000'000;

enum class Op : char { kKeep, kDelete, kInsert };

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

// The shortest edit script turning a into b (the greedy search of Myers'
// "An O(ND) difference algorithm"), or deleting all of a and inserting all
// of b when that search would take too long.
std::vector<Op> EditScript(const std::vector<std::string_view>& a,
                           const std::vector<std::string_view>& b) {
  const auto n = static_cast<long>(a.size());
  const auto m = static_cast<long>(b.size());
  const std::size_t most =
      std::min(kMostSteps, kMostWork / std::max<std::size_t>(1, a.size() + b.size()));
  // trace[d][k + d]: the furthest x on diagonal k (x - y) after d steps.
  std::vector<std::vector<long>> trace;
  long end_d = -1;
  for (long d = 0; d <= n + m && static_cast<std::size_t>(d) <= most; ++d) {
    std::vector<long> v(static_cast<std::size_t>(2 * d + 1));
    for (long k = -d; k <= d; k += 2) {
      long x = 0;
      if (d > 0) {
        const std::vector<long>& prev = trace.back();
        const auto at = [&prev, d](long kk) { return prev[static_cast<std::size_t>(kk + d - 1)]; };
        x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      }
      long y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      v[static_cast<std::size_t>(k + d)] = x;
      if (x >= n && y >= m) end_d = d;
    }
    trace.push_back(std::move(v));
    if (end_d >= 0) break;
  }
  std::vector<Op> script;
  if (end_d < 0) {
    script.assign(a.size(), Op::kDelete);
    script.insert(script.end(), b.size(), Op::kInsert);
    return script;
  }
  // Walk back from the end, step by step, collecting the script reversed.
  long x = n;
  long y = m;
  for (long d = end_d; d > 0; --d) {
    const std::vector<long>& prev = trace[static_cast<std::size_t>(d - 1)];
    const auto at = [&prev, d](long kk) { return prev[static_cast<std::size_t>(kk + d - 1)]; };
    const long k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const long prev_k = down ? k + 1 : k - 1;
    const long prev_x = at(prev_k);
    const long prev_y = prev_x - prev_k;
    const long mid_x = down ? prev_x : prev_x + 1;
    for (; x > mid_x; --x, --y) script.push_back(Op::kKeep);
    script.push_back(down ? Op::kInsert : Op::kDelete);
    x = prev_x;
    y = prev_y;
  }
  for (; x > 0; --x) script.push_back(Op::kKeep);
  std::reverse(script.begin(), script.end());
  return script;
}

// The range of a hunk side: "l,s", or "l" alone for one line; an empty side
// names the line before it.
std::string Range(std::size_t before, std::size_t count) {
  const std::size_t start = count == 0 ? before : before + 1;
  std::string text = std::to_string(start);
  if (count != 1) text.append(",").append(std::to_string(count));
  return text;
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line);
  if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
}

}  // namespace

std::string UnifiedDiff(std::string_view former, std::string_view next, std::string_view label) {
  if (former == next) return std::string();
  const std::vector<std::string_view> a = LinesOf(former);
  const std::vector<std::string_view> b = LinesOf(next);
  // The lines both begin and end with are kept without searching.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<Op> ops(head, Op::kKeep);
  const std::vector<Op> middle =
      EditScript(std::vector<std::string_view>(a.begin() + static_cast<long>(head),
                                               a.end() - static_cast<long>(tail)),
                 std::vector<std::string_view>(b.begin() + static_cast<long>(head),
                                               b.end() - static_cast<long>(tail)));
  ops.insert(ops.end(), middle.begin(), middle.end());
  ops.insert(ops.end(), tail, Op::kKeep);

  std::string out = "--- " + std::string(label) + "\n+++ " + std::string(label) + "\n";
  std::size_t i = 0;  // ops before `at` keep or delete i lines of a
  std::size_t j = 0;  // and keep or insert j lines of b
  std::size_t at = 0;
  while (at < ops.size()) {
    // The next change, and the hunk around it: changes less than twice the
    // context apart share a hunk.
    std::size_t change = at;
    while (change < ops.size() && ops[change] == Op::kKeep) ++change;
    if (change == ops.size()) break;
    const std::size_t start = change - std::min(kContext, change - at);
    std::size_t end = change;
    for (;;) {
      while (end < ops.size() && ops[end] != Op::kKeep) ++end;
      std::size_t keeps = end;
      while (keeps < ops.size() && ops[keeps] == Op::kKeep) ++keeps;
      if (keeps < ops.size() && keeps - end <= 2 * kContext) {
        end = keeps;
        continue;
      }
      end = std::min(ops.size(), end + kContext);
      break;
    }
    for (; at < start; ++at, ++i, ++j) {
    }
    std::size_t a_count = 0;
    std::size_t b_count = 0;
    for (std::size_t k = start; k < end; ++k) {
      if (ops[k] != Op::kInsert) ++a_count;
      if (ops[k] != Op::kDelete) ++b_count;
    }
    out += "@@ -" + Range(i, a_count) + " +" + Range(j, b_count) + " @@\n";
    for (; at < end; ++at) {
      switch (ops[at]) {
        case Op::kKeep:
          AppendLine(out, ' ', a[i++]);
          ++j;
          break;
        case Op::kDelete:
          AppendLine(out, '-', a[i++]);
          break;
        case Op::kInsert:
          AppendLine(out, '+', b[j++]);
          break;
      }
    }
  }
  return out;
}

}  // namespace zoruzi
