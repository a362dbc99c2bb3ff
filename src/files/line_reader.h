// Cuts the bytes of a text file into lines.
#ifndef ZORUZI_FILES_LINE_READER_H_
#define ZORUZI_FILES_LINE_READER_H_

#include <functional>
#include <string>
#include <string_view>

#include "state/run_state.h"

namespace zoruzi {

// Chooses a file's line ends from its bytes, looked at in chunks of any
// size: line feeds and no carriage return at all make an LF file; any
// carriage return keeps the DOS rules, as does a file with neither.
struct LineEndScan {
  bool SawCarriageReturn = false;
  bool SawLineFeed = false;

  void Look(std::string_view bytes);
  // True once the choice cannot change: a carriage return was seen.
  bool Settled() const { return SawCarriageReturn; }
  LineEnds Ends() const {
    return SawLineFeed && !SawCarriageReturn ? LineEnds::kLineFeed : LineEnds::kCarriageReturn;
  }
};

// The bytes that end each line written with `ends`.
constexpr std::string_view LineEndText(LineEnds ends) {
  return ends == LineEnds::kLineFeed ? std::string_view("\n") : std::string_view("\r\n");
}

// Cuts a byte stream, fed in chunks of any size, into lines by the rules of
// the program's text files:
//   - a carriage return ends a line, and a line feed right after it is
//     skipped; a line feed on its own is a character of the line (with
//     LineEnds::kLineFeed, for a file holding no carriage return, a line
//     feed ends a line instead);
//   - a NUL byte is dropped, yet still begins a line;
//   - a Ctrl-Z byte ends the file; nothing after it is looked at;
//   - the end of the data ends the last line, line end or not.
// The handler receives each line as a view that is valid only during the
// call: into the chunk being fed when the line lies whole within it, else
// into the caller's buffer, where a line that spans chunks (or loses a NUL)
// is put together. A line longer than kMaxTextLength bytes is flagged too
// long and cut to its first kMaxTextLength bytes, so memory stays bounded.
class LineCutter {
 public:
  using LineHandler = std::function<void(std::string_view line, bool too_long)>;

  LineCutter(std::string& line_buffer, LineHandler on_line,
             LineEnds ends = LineEnds::kCarriageReturn)
      : line_(line_buffer), on_line_(std::move(on_line)), ends_(ends) {}

  // Cuts `bytes`, calling the handler for every line they complete.
  void Feed(std::string_view bytes);
  // Ends the data: a line still open is handed over.
  void Finish();
  // True once a Ctrl-Z has ended the file; later bytes are ignored.
  bool Ended() const { return ended_; }

 private:
  void Append(std::string_view bytes);
  void EndLine(std::string_view line);

  std::string& line_;  // the bytes of an open line seen in earlier chunks
  LineHandler on_line_;
  LineEnds ends_;
  bool in_line_ = false;  // a line has begun and not ended
  bool skip_lf_ = false;  // the last line ended in a carriage return
  bool too_long_ = false;
  bool ended_ = false;
};

}  // namespace zoruzi

#endif  // ZORUZI_FILES_LINE_READER_H_
