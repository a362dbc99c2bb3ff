// Cuts the bytes of a text file into lines.
#ifndef ZORUZI_FILES_LINE_READER_H_
#define ZORUZI_FILES_LINE_READER_H_

#include <functional>
#include <string>
#include <string_view>

namespace zoruzi {

// Cuts a byte stream, fed in chunks of any size, into lines by the rules of
// the program's text files:
//   - a carriage return ends a line, and a line feed right after it is
//     skipped; a line feed on its own is a character of the line;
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

  LineCutter(std::string& line_buffer, LineHandler on_line)
      : line_(line_buffer), on_line_(std::move(on_line)) {}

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
  bool in_line_ = false;  // a line has begun and not ended
  bool skip_lf_ = false;  // the last line ended in a carriage return
  bool too_long_ = false;
  bool ended_ = false;
};

}  // namespace zoruzi

#endif  // ZORUZI_FILES_LINE_READER_H_
