// Cuts the bytes of a text file into lines.
#ifndef ZORUZI_FILES_LINE_READER_H_
#define ZORUZI_FILES_LINE_READER_H_

#include <functional>
#include <string>
#include <string_view>

#include "state/run_state.h"
#include "state/text_store.h"

namespace zoruzi {

// Chooses a file's line ends from its text, looked at in chunks of any
// size:
//   - a carriage return not directly followed by a line feed keeps the DOS
//     rules, whatever else the file holds;
//   - else a line feed not directly after a carriage return makes a file
//     read by LF: every line feed ends a line, and a carriage return right
//     before it is part of that line end (a file of LF lines, or of LF and
//     CR LF lines mixed);
//   - else (CR LF lines only, or no line end at all) the DOS rules.
struct LineEndScan {
  bool SawLoneCarriageReturn = false;
  bool SawBareLineFeed = false;
  bool EndsInCarriageReturn = false;  // the last byte looked at; the next one tells

  void Look(std::string_view text);
  // True once the choice cannot change: a lone carriage return was seen.
  bool Settled() const { return SawLoneCarriageReturn; }
  LineEnds Ends() const {
    const bool lone = SawLoneCarriageReturn || EndsInCarriageReturn;
    return SawBareLineFeed && !lone ? LineEnds::kLineFeed : LineEnds::kCarriageReturn;
  }
};

// The choice of LineEndScan for a whole text held at once, looked at in one
// pass that ends at the first lone carriage return.
LineEnds LineEndsOfWholeText(std::string_view text);

// The line end of every line that a run puts into the INI file (and of a
// last line read without one, once a line follows it): under the DOS rules
// CR LF; for a file read by LF, the end that most of its lines were read
// with (IniCrLfLines against IniLfLines), LF on a tie. The key-level verbs
// and the directives alike take it from here.
std::string_view AddedLineEnd(const RunState& s);

// True when `bytes`, the bytes a line was read as (see CutLine), hold a
// line end of their own; false for a last line that the end of the data
// ended (or a Ctrl-Z). Under the DOS rules a line feed not after a carriage
// return is part of the line, not its end.
bool EndsItsLine(LineEnds ends, std::string_view bytes);

// A line as the cutter hands it over: its text, which the rules below make
// of it, and the bytes it was read as, its line end included (a CR LF, CR
// or LF; none for a last line that the end of the data or a Ctrl-Z ended),
// its NULs too. The text of a line without a dropped NUL (every line read
// by LF) is the first bytes of Bytes, in the same place.
struct CutLine {
  std::string_view Text;
  std::string_view Bytes;
  bool TooLong = false;  // the text is cut to kMaxTextLength; Bytes then means nothing
};

// Cuts a byte stream, fed in chunks of any size, into lines by the rules of
// the program's text files:
//   - a carriage return ends a line, and a line feed right after it is
//     skipped; a line feed on its own is a character of the line (with
//     LineEnds::kLineFeed, for a file read by LF, a line feed ends a line
//     instead, and a carriage return right before it is part of that line
//     end, not of the line);
//   - a NUL byte is dropped, yet still begins a line;
//   - a Ctrl-Z byte ends the file; nothing after it is looked at;
//     (read by LF, a NUL and a Ctrl-Z are bytes of the line like any other:
//     no Linux program gives them a meaning, and a DOS rule that drops or
//     cuts at them would lose the rest of the file without a word);
//   - the end of the data ends the last line, line end or not.
// The handler receives each line as views that are valid only during the
// call: into the chunk being fed when the line lies whole within it, else
// into the cutter's buffers, where a line that spans chunks (or loses a NUL)
// is put together. A line longer than kMaxTextLength bytes is flagged too
// long and cut to its first kMaxTextLength bytes, so memory stays bounded;
// so are its bytes as read: a line padded with so many NULs that its bytes
// would pass kMaxKeptBytes keeps, as its bytes, its text and its line end.
//
// A carriage return that ends a chunk ends its line before the next chunk
// shows whether a line feed follows: when one does, the line-end handler
// (if any) is called with that line feed, which belongs to the bytes of the
// line last handed over.
class LineCutter {
 public:
  using LineHandler = std::function<void(const CutLine& line)>;
  using LineEndHandler = std::function<void(std::string_view line_feed)>;

  // The most bytes as read that the cutter puts together for one line.
  static constexpr std::size_t kMaxKeptBytes = 4 * kMaxTextLength;

  LineCutter(std::string& line_buffer, LineHandler on_line,
             LineEnds ends = LineEnds::kCarriageReturn, LineEndHandler on_line_end = nullptr)
      : line_(line_buffer),
        on_line_(std::move(on_line)),
        on_line_end_(std::move(on_line_end)),
        ends_(ends) {}

  // The reading of the key-level verbs, which keep every byte they do not
  // edit: lines of any length (short of memory), and the bytes from a
  // Ctrl-Z that ends the file on, which `on_rest` is given (the rest of the
  // chunk from the Ctrl-Z, then every later chunk fed). Call before Feed.
  void KeepEveryByte(std::function<void(std::string_view rest)> on_rest) {
    on_rest_ = std::move(on_rest);
    max_text_ = std::string_view::npos;
    max_kept_ = std::string_view::npos;
  }

  // Cuts `bytes`, calling the handler for every line they complete.
  void Feed(std::string_view bytes);
  // Ends the data: a line still open is handed over.
  void Finish();
  // True once a Ctrl-Z has ended the file; later bytes are ignored.
  bool Ended() const { return ended_; }

 private:
  // Read by LF, a carriage return held back at the end of the last chunk
  // is part of the line end when `bytes`, the next chunk, begins with a line
  // feed (true), and a character of the line otherwise.
  bool TakeHeldCr(std::string_view bytes);
  // A Ctrl-Z ends the file under the DOS rules: `rest`, from it on, goes to
  // the handler of the bytes after the end.
  void EndAtCtrlZ(std::string_view rest);
  void BeginLine();
  // Ends the open line: `run` is its text in this chunk, `bytes_here` its
  // bytes as read in this chunk, `end` its line end.
  void HandOver(std::string_view run, std::string_view bytes_here, std::string_view end);
  void Append(std::string_view bytes);
  void AppendBytes(std::string_view bytes);
  void EndLine(std::string_view text, std::string_view bytes);

  std::string& line_;  // the text of an open line seen in earlier chunks
  std::string bytes_;  // its bytes as read, NULs included
  LineHandler on_line_;
  LineEndHandler on_line_end_;
  std::function<void(std::string_view rest)> on_rest_;
  std::size_t max_text_ = kMaxTextLength;  // a longer line is flagged too long
  std::size_t max_kept_ = kMaxKeptBytes;   // bytes as read put together for one line
  LineEnds ends_;
  bool in_line_ = false;      // a line has begun and not ended
  bool skip_lf_ = false;      // the last line ended in a carriage return that ended a chunk
  bool held_cr_ = false;      // read by LF: a carriage return ended the last chunk, in a line
  bool too_long_ = false;
  bool bytes_lost_ = false;   // the bytes as read passed kMaxKeptBytes
  bool ended_ = false;
};

}  // namespace zoruzi

#endif  // ZORUZI_FILES_LINE_READER_H_
