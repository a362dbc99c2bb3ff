#include "files/line_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "state/text_store.h"

namespace zoruzi {

namespace {

constexpr char kCtrlZ = '\x1a';

// Finds, from a given position on, the next byte that is not simply part of
// a line: the byte that ends lines, and under the DOS rules a NUL or a
// Ctrl-Z. Each kind is looked for with memchr and its position kept until it
// is passed, so every byte of the chunk is scanned once per kind at memchr's
// speed rather than tested one by one.
class StopFinder {
 public:
  StopFinder(std::string_view bytes, LineEnds ends)
      : bytes_(bytes),
        stops_{ends == LineEnds::kLineFeed ? '\n' : '\r', '\0', kCtrlZ},
        kinds_(ends == LineEnds::kLineFeed ? 1 : stops_.size()) {
    for (std::size_t k = 0; k < kinds_; ++k) next_[k] = Find(k, 0);
  }

  std::size_t Next(std::size_t from) {
    std::size_t nearest = bytes_.size();
    for (std::size_t k = 0; k < kinds_; ++k) {
      if (next_[k] < from) next_[k] = Find(k, from);
      nearest = std::min(nearest, next_[k]);
    }
    return nearest;
  }

 private:
  // The position of the first stop of kind `k` from `from` on, or the size
  // of the chunk when there is none.
  std::size_t Find(std::size_t k, std::size_t from) const {
    const void* found = std::memchr(bytes_.data() + from, stops_[k], bytes_.size() - from);
    return found == nullptr
               ? bytes_.size()
               : static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data());
  }

  std::string_view bytes_;
  std::array<char, 3> stops_;
  std::size_t kinds_;  // how many of stops_ are looked for
  std::array<std::size_t, 3> next_{};
};

}  // namespace

namespace {

// True when `text` holds a line feed that no carriage return comes right
// before; `after_cr`: the byte before the text was one.
bool HasBareLineFeed(std::string_view text, bool after_cr) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
    if (found == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (!(at == 0 ? after_cr : text[at - 1] == '\r')) return true;
  }
  return false;
}

// True when `text` holds a carriage return that a byte other than a line
// feed follows (one that ends the text is not known to be lone yet).
bool HasLoneCarriageReturn(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const void* found = std::memchr(text.data() + at, '\r', text.size() - at);
    if (found == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (at + 1 < text.size() && text[at + 1] != '\n') return true;
  }
  return false;
}

}  // namespace

void LineEndScan::Look(std::string_view text) {
  if (Settled() || text.empty()) return;
  const bool after_cr = EndsInCarriageReturn;
  EndsInCarriageReturn = false;
  // The carriage return that ended the last chunk is lone unless this one
  // begins with its line feed.
  if (after_cr && text.front() != '\n') {
    SawLoneCarriageReturn = true;
    return;
  }
  // A chunk of a file whose end is not in view yet needs both looks: a
  // lone carriage return may lie in a chunk before the first bare line feed.
  if (!SawBareLineFeed) SawBareLineFeed = HasBareLineFeed(text, after_cr);
  SawLoneCarriageReturn = HasLoneCarriageReturn(text);
  EndsInCarriageReturn = text.back() == '\r';
}

namespace {

// What the neighbouring bytes of a text tell of its line ends.
struct LineEndPairs {
  bool bare_line_feed = false;        // a line feed after a byte other than a carriage return
  bool lone_carriage_return = false;  // a carriage return before a byte other than a line feed
};

// Looks at every two neighbouring bytes of `text`, from `from` on, one at a
// time; stops at the first lone carriage return, which settles the choice.
LineEndPairs PairsOneByOne(std::string_view text, std::size_t from, LineEndPairs pairs) {
  for (std::size_t j = from; j + 1 < text.size(); ++j) {
    const bool cr = text[j] == '\r';
    const bool lf = text[j + 1] == '\n';
    if (cr && !lf) return {pairs.bare_line_feed, true};
    pairs.bare_line_feed = pairs.bare_line_feed || (lf && !cr);
  }
  return pairs;
}

// PairsOneByOne for a whole text. A file of a million short lines would
// cost a memchr call per line end, the most part of its loading; sixteen
// pairs at a time cost a few instructions.
LineEndPairs PairsOfText(std::string_view text) {
  std::size_t j = 0;
  LineEndPairs pairs;
#if defined(__SSE2__)
  const char* const at = text.data();
  // Bytes j to j + 15 against j + 1 to j + 16: whether each is a carriage
  // return, and whether the byte after it is a line feed.
  const auto look = [at](std::size_t from, __m128i& cr, __m128i& lf) {
    cr = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from)),
                        _mm_set1_epi8('\r'));
    lf = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from + 1)),
                        _mm_set1_epi8('\n'));
  };
  __m128i cr;
  __m128i lf;
  // 64 pairs a round. Till a bare line feed is seen, a round only asks
  // whether some pair is unlike a CR LF (never, in a file of CR LF lines),
  // and a round that has one is looked at again to tell which it is.
  while (!pairs.bare_line_feed && j + 17 <= text.size()) {
    const std::size_t from = j;
    const std::size_t stop = std::min(text.size() - 16, j + 64);
    __m128i odd = _mm_setzero_si128();
    for (; j < stop; j += 16) {
      look(j, cr, lf);
      odd = _mm_or_si128(odd, _mm_xor_si128(cr, lf));
    }
    if (_mm_movemask_epi8(odd) == 0) continue;
    __m128i lone = _mm_setzero_si128();
    for (std::size_t k = from; k < stop; k += 16) {
      look(k, cr, lf);
      lone = _mm_or_si128(lone, _mm_andnot_si128(lf, cr));
    }
    // An odd pair that is no lone carriage return is a bare line feed.
    if (_mm_movemask_epi8(lone) != 0) return {false, true};
    pairs.bare_line_feed = true;
  }
  // Then only a lone carriage return can change the choice.
  while (j + 17 <= text.size()) {
    const std::size_t stop = std::min(text.size() - 16, j + 64);
    __m128i lone = _mm_setzero_si128();
    for (; j < stop; j += 16) {
      look(j, cr, lf);
      lone = _mm_or_si128(lone, _mm_andnot_si128(lf, cr));
    }
    if (_mm_movemask_epi8(lone) != 0) return {true, true};
  }
#endif
  return PairsOneByOne(text, j, pairs);
}

}  // namespace

LineEnds LineEndsOfWholeText(std::string_view text) {
  if (text.empty()) return LineEnds::kCarriageReturn;
  const LineEndPairs pairs = PairsOfText(text);
  if (!pairs.bare_line_feed && text.front() != '\n') return LineEnds::kCarriageReturn;
  if (pairs.lone_carriage_return || text.back() == '\r') return LineEnds::kCarriageReturn;
  return LineEnds::kLineFeed;
}

std::string_view AddedLineEnd(const RunState& s) {
  if (s.IniLineEnds == LineEnds::kCarriageReturn) return "\r\n";
  return s.IniCrLfLines > s.IniLfLines ? "\r\n" : "\n";
}

bool EndsItsLine(LineEnds ends, std::string_view bytes) {
  if (bytes.empty()) return false;
  if (ends == LineEnds::kLineFeed) return bytes.back() == '\n';
  return bytes.back() == '\r' || bytes.ends_with("\r\n");
}

void LineCutter::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (ended_) {
    if (on_rest_) on_rest_(bytes);
    return;
  }
  const std::size_t n = bytes.size();
  const bool lf_ends = ends_ == LineEnds::kLineFeed;
  StopFinder stops(bytes, ends_);
  std::size_t i = 0;
  std::size_t line_from = 0;  // where the open line's bytes begin in this chunk
  const bool cr_held = TakeHeldCr(bytes);
  while (i < n && !ended_) {
    if (skip_lf_) {
      skip_lf_ = false;
      if (bytes[i] == '\n') {
        if (on_line_end_) on_line_end_(bytes.substr(i, 1));
        ++i;
        continue;
      }
    }
    if (!in_line_) {
      // Another line exists when a byte is left and it is not a Ctrl-Z
      // (under the DOS rules; read by LF, a Ctrl-Z is a byte like any).
      if (!lf_ends && bytes[i] == kCtrlZ) return EndAtCtrlZ(bytes.substr(i));
      BeginLine();
      line_from = i;
    }
    const std::size_t stop = stops.Next(i);
    std::string_view run = bytes.substr(i, stop - i);
    i = stop;
    if (stop == n) {
      // The line goes on in the next chunk.
      held_cr_ = lf_ends && run.ends_with('\r');
      if (held_cr_) run.remove_suffix(1);
      Append(run);
      break;
    }
    const char c = bytes[i++];
    if (c == '\0') {
      Append(run);  // the NUL is dropped; the line goes on
      continue;
    }
    // A line end or a Ctrl-Z ends the line. A carriage return ends it even
    // right after a line feed, so that a line the program wrote ("...\n"
    // and its CR LF) reads back as the same line instead of running on into
    // the next one. Only a carriage return takes a line feed after it into
    // its line end; the Ctrl-Z is no part of the line.
    if (c == '\r') {
      if (i < n && bytes[i] == '\n') {
        ++i;
      } else {
        skip_lf_ = i == n;  // the next chunk tells
      }
    }
    // Read by LF, a carriage return right before the line feed is part of
    // the line end.
    const bool cr_lf = c == '\n' && (stop == 0 ? cr_held : bytes[stop - 1] == '\r');
    if (cr_lf && !run.empty()) run.remove_suffix(1);
    const std::size_t after = c == kCtrlZ ? i - 1 : i;
    const std::string_view end =
        cr_lf ? std::string_view("\r\n") : bytes.substr(stop, after - stop);
    HandOver(run, bytes.substr(line_from, after - line_from), end);
    if (c == kCtrlZ) return EndAtCtrlZ(bytes.substr(i - 1));
  }
  // The bytes of a line that goes on in the next chunk are kept till it ends.
  if (in_line_ && !ended_) AppendBytes(bytes.substr(line_from));
}

bool LineCutter::TakeHeldCr(std::string_view bytes) {
  if (!std::exchange(held_cr_, false)) return false;
  if (bytes.front() == '\n') return true;
  Append("\r");
  return false;
}

void LineCutter::EndAtCtrlZ(std::string_view rest) {
  ended_ = true;
  if (on_rest_) on_rest_(rest);
}

void LineCutter::BeginLine() {
  in_line_ = true;
  too_long_ = false;
  bytes_lost_ = false;
  line_.clear();
  bytes_.clear();
}

void LineCutter::HandOver(std::string_view run, std::string_view bytes_here, std::string_view end) {
  // A line whole within this chunk is handed over in place.
  const std::string_view text = line_.empty() ? run : (Append(run), std::string_view(line_));
  if (bytes_.empty() && !bytes_lost_) {
    EndLine(text, bytes_here);
    return;
  }
  AppendBytes(bytes_here);
  if (bytes_lost_) bytes_.assign(text).append(end);
  EndLine(text, bytes_);
}

void LineCutter::Finish() {
  if (std::exchange(held_cr_, false)) Append("\r");
  if (!in_line_) return;
  if (bytes_lost_) bytes_.assign(line_);
  EndLine(line_, bytes_);
}

void LineCutter::Append(std::string_view bytes) {
  if (too_long_) return;
  if (line_.size() + bytes.size() > max_text_) {
    line_.append(bytes.substr(0, max_text_ - line_.size()));
    too_long_ = true;
    return;
  }
  line_.append(bytes);
}

void LineCutter::AppendBytes(std::string_view bytes) {
  if (bytes_lost_ || too_long_) return;
  if (bytes_.size() + bytes.size() > max_kept_) {
    bytes_lost_ = true;
    bytes_.clear();
    return;
  }
  bytes_.append(bytes);
}

void LineCutter::EndLine(std::string_view text, std::string_view bytes) {
  in_line_ = false;
  if (text.size() > max_text_) {
    text = text.substr(0, max_text_);
    too_long_ = true;
  }
  on_line_(CutLine{text, too_long_ ? text : bytes, too_long_});
}

}  // namespace zoruzi
