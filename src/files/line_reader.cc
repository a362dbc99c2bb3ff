#include "files/line_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "state/text_store.h"

namespace zoruzi {

namespace {

constexpr char kCtrlZ = '\x1a';

// Finds, from a given position on, the next byte that is not simply part of
// a line: the byte that ends lines, a NUL or a Ctrl-Z. Each of the three is looked
// for with memchr and its position kept until it is passed, so every byte of
// the chunk is scanned once per kind at memchr's speed rather than tested
// one by one.
class StopFinder {
 public:
  StopFinder(std::string_view bytes, char line_end)
      : bytes_(bytes), stops_{line_end, '\0', kCtrlZ} {
    for (std::size_t k = 0; k < stops_.size(); ++k) next_[k] = Find(k, 0);
  }

  std::size_t Next(std::size_t from) {
    std::size_t nearest = bytes_.size();
    for (std::size_t k = 0; k < stops_.size(); ++k) {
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
  std::array<std::size_t, 3> next_{};
};

}  // namespace

void LineEndScan::Look(std::string_view bytes) {
  if (SawCarriageReturn || bytes.empty()) return;
  if (!SawLineFeed) SawLineFeed = std::memchr(bytes.data(), '\n', bytes.size()) != nullptr;
  SawCarriageReturn = std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
}

bool EndsItsLine(LineEnds ends, std::string_view bytes) {
  if (bytes.empty()) return false;
  if (ends == LineEnds::kLineFeed) return bytes.back() == '\n';
  return bytes.back() == '\r' || bytes.ends_with("\r\n");
}

void LineCutter::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t n = bytes.size();
  const bool lf_ends = ends_ == LineEnds::kLineFeed;
  StopFinder stops(bytes, lf_ends ? '\n' : '\r');
  std::size_t i = 0;
  std::size_t line_from = 0;  // where the open line's bytes begin in this chunk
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
      // Another line exists when a byte is left and it is not a Ctrl-Z.
      if (bytes[i] == kCtrlZ) {
        ended_ = true;
        return;
      }
      in_line_ = true;
      too_long_ = false;
      bytes_lost_ = false;
      line_.clear();
      bytes_.clear();
      line_from = i;
    }
    const std::size_t stop = stops.Next(i);
    const std::string_view run = bytes.substr(i, stop - i);
    i = stop;
    if (stop == n) {
      Append(run);  // the line goes on in the next chunk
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
    const std::size_t after = c == kCtrlZ ? i - 1 : i;
    const std::string_view end = bytes.substr(stop, after - stop);
    // A line whole within this chunk is handed over in place.
    const std::string_view text = line_.empty() ? run : (Append(run), std::string_view(line_));
    if (bytes_.empty() && !bytes_lost_) {
      EndLine(text, bytes.substr(line_from, after - line_from));
    } else {
      AppendBytes(bytes.substr(line_from, after - line_from));
      if (bytes_lost_) bytes_.assign(text).append(end);
      EndLine(text, bytes_);
    }
    if (c == kCtrlZ) {
      ended_ = true;
      return;
    }
  }
  // The bytes of a line that goes on in the next chunk are kept till it ends.
  if (in_line_ && !ended_) AppendBytes(bytes.substr(line_from));
}

void LineCutter::Finish() {
  if (!in_line_) return;
  if (bytes_lost_) bytes_.assign(line_);
  EndLine(line_, bytes_);
}

void LineCutter::Append(std::string_view bytes) {
  if (too_long_) return;
  if (line_.size() + bytes.size() > kMaxTextLength) {
    line_.append(bytes.substr(0, kMaxTextLength - line_.size()));
    too_long_ = true;
    return;
  }
  line_.append(bytes);
}

void LineCutter::AppendBytes(std::string_view bytes) {
  if (bytes_lost_ || too_long_) return;
  if (bytes_.size() + bytes.size() > kMaxKeptBytes) {
    bytes_lost_ = true;
    bytes_.clear();
    return;
  }
  bytes_.append(bytes);
}

void LineCutter::EndLine(std::string_view text, std::string_view bytes) {
  in_line_ = false;
  if (text.size() > kMaxTextLength) {
    text = text.substr(0, kMaxTextLength);
    too_long_ = true;
  }
  on_line_(CutLine{text, too_long_ ? text : bytes, too_long_});
}

}  // namespace zoruzi
