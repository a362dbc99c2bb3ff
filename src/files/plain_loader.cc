#include "files/plain_loader.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/encoding.h"
#include "files/text.h"

namespace zoruzi {

namespace {

// The text of a plain or UTF-8 file held whole, its mark left out, when it
// holds no NUL, no Ctrl-Z and none of `also` (a NUL when none): the text the
// one pass may cut, which no rule but the line ends' concerns. Else nothing.
std::optional<std::string_view> PlainText(std::string_view bytes, TextEncoding& encoding,
                                          char also = '\0') {
  encoding = EncodingOfFile(bytes);
  if (encoding != TextEncoding::kBytes && encoding != TextEncoding::kUtf8Mark) return {};
  const std::string_view text = bytes.substr(MarkOf(encoding).size());
  // An empty text may have no bytes at all to point at (an empty pattern
  // read as no piece), and memchr must not be given a null pointer.
  if (text.empty()) return text;
  for (const char stop : {'\0', '\x1a', also}) {
    if (std::memchr(text.data(), stop, text.size()) != nullptr) return {};
  }
  return text;
}

// Cuts such a text into lines as LineCutter does: at each line end (a
// carriage return and a line feed right after it under the DOS rules; read
// by LF a line feed, with a carriage return right before it), the end of
// the text ending the last line.
class PlainLines {
 public:
  struct Line {
    std::string_view text;   // not yet trimmed
    std::string_view bytes;  // as read, the line end included
    bool crlf = false;       // read by LF, it ended in CR LF
  };

  PlainLines(std::string_view text, LineEnds ends)
      : at_(text.data()), end_(text.data() + text.size()), lf_ends_(ends == LineEnds::kLineFeed) {}

  bool Next(Line& line) {
    if (at_ == end_) return false;
    const char* stop = static_cast<const char*>(
        std::memchr(at_, lf_ends_ ? '\n' : '\r', static_cast<std::size_t>(end_ - at_)));
    const char* next = stop == nullptr ? end_ : stop + 1;
    if (stop == nullptr) stop = end_;
    line.crlf = false;
    if (!lf_ends_) {
      next += next < end_ && *next == '\n' ? 1 : 0;
    } else if (stop != end_ && stop != at_ && stop[-1] == '\r') {
      line.crlf = true;
      --stop;
    }
    // The views are made whole: substr's bounds checks would cost more.
    line.text = std::string_view(at_, static_cast<std::size_t>(stop - at_));
    line.bytes = std::string_view(at_, static_cast<std::size_t>(next - at_));
    at_ = next;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
  bool lf_ends_;
};

}  // namespace

bool LoadPlainIniBytes(RunState& s, std::string_view bytes) {
  TextEncoding encoding = TextEncoding::kBytes;
  const std::optional<std::string_view> text = PlainText(bytes, encoding);
  if (!text || s.IniLines.size() != 1) return false;
  const bool lf_ends = s.IniLineEnds == LineEnds::kLineFeed;
  PlainLines cut(*text, s.IniLineEnds);
  int lines = 0;
  int crlf_lines = 0;
  const int limit = s.IniLimit;  // read once: the stores in the loop might alias it
  bool plain = true;             // no line too long, and no more lines than the limit
  s.IniLines.AppendWhile([&](IniLineEntry& entry) {
    PlainLines::Line line;
    if (!plain || !cut.Next(line)) return false;
    if (line.text.size() > kMaxTextLength || ++lines > limit) {
      plain = false;
      return false;
    }
    crlf_lines += line.crlf ? 1 : 0;
    const std::string_view kept = s.IniTexts.Keep(line.bytes);
    entry =
        IniLineEntry(s.IniTexts.Keep(TrimSpaces(std::string_view(kept.data(), line.text.size()))),
                     kept, s.IniTexts);
    return true;
  });
  if (!plain) {
    s.IniLines.Clear();
    s.IniLines.Put(0, IniLineEntry());
    return false;
  }
  s.IniEncoding = encoding;
  s.RecordsRead = lines;
  s.IniCount = lines + 1;
  if (lf_ends) {
    s.WriteKeptBytes = true;
    s.IniCrLfLines = crlf_lines;
    // Every line but a last one that the end of the file ended has a line
    // feed.
    s.IniLfLines = lines - crlf_lines - (text->ends_with('\n') || lines == 0 ? 0 : 1);
  }
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
  return true;
}

bool LoadPlainPattern(RunState& s, std::vector<std::string>& chunks, LineEnds ends) {
  // The chunks are joined into one, each let go as soon as it is copied, so
  // that the pattern is held once while its lines are made (a pattern of a
  // few MB of long lines would else be held three times at the peak); the
  // general way reads the one chunk as it read the many.
  if (chunks.size() > 1) {
    std::size_t total = 0;
    for (const std::string& chunk : chunks) total += chunk.size();
    std::string joined;
    joined.reserve(total);
    for (std::string& chunk : chunks) {
      joined += chunk;
      std::string().swap(chunk);
    }
    chunks.clear();
    chunks.push_back(std::move(joined));
  }
  const std::string_view bytes = chunks.empty() ? std::string_view() : std::string_view(chunks[0]);
  TextEncoding encoding = TextEncoding::kBytes;
  // A line holding a % may name a value that fails it or makes it too long.
  const std::optional<std::string_view> text = PlainText(bytes, encoding, '%');
  if (!text || s.PatternLines.size() != 1) return false;
  PlainLines cut(*text, ends);
  int lines = 0;
  for (PlainLines::Line line; cut.Next(line);) {
    if (line.text.size() > kMaxTextLength || ++lines > s.PatternLimit) {
      s.PatternLines.resize(1);
      return false;
    }
    PutLine(s.PatternLines, lines, std::string(TrimSpaces(line.text)));
  }
  s.PatternCount = lines + 1;
  PutLine(s.PatternLines, s.PatternCount, std::string(s.EofSentinel));
  return true;
}

}  // namespace zoruzi
