#include "files/line_reader.h"

#include <array>

#include "state/run_state.h"

namespace zoruzi {

namespace {

constexpr char kCtrlZ = '\x1a';

// The bytes that are not simply copied into the line.
constexpr std::array<bool, 256> MakeSpecialTable() {
  std::array<bool, 256> table{};
  table['\0'] = true;
  table['\n'] = true;
  table['\r'] = true;
  table[static_cast<unsigned char>(kCtrlZ)] = true;
  return table;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecialTable();

}  // namespace

void LineCutter::Feed(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n && !ended_) {
    if (skip_lf_) {
      skip_lf_ = false;
      if (bytes[i] == '\n') {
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
      line_.clear();
    }
    std::size_t run_end = i;
    while (run_end < n && !kSpecial[static_cast<unsigned char>(bytes[run_end])]) ++run_end;
    if (run_end > i) {
      Append(bytes.substr(i, run_end - i));
      i = run_end;
      if (i == n) break;
    }
    const char c = bytes[i++];
    switch (c) {
      case '\0':
        break;
      case '\n':
        Append("\n");
        break;
      case '\r':
        // A carriage return ends the line even right after a line feed, so
        // that a line the program wrote ("...\n" and its CR LF) reads back
        // as the same line instead of running on into the next one.
        EndLine();
        skip_lf_ = true;
        break;
      default:  // Ctrl-Z
        EndLine();
        ended_ = true;
        return;
    }
  }
}

void LineCutter::Finish() {
  if (in_line_) EndLine();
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

void LineCutter::EndLine() {
  in_line_ = false;
  on_line_(line_, too_long_);
}

std::string_view TrimSpaces(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return std::string_view();
  text = text.substr(0, last + 1);
  return text.substr(text.find_first_not_of(' '));
}

}  // namespace zoruzi
