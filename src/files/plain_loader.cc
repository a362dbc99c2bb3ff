#include "files/plain_loader.h"

#include <cstring>

#include "files/encoding.h"
#include "files/text.h"

namespace zoruzi {

bool LoadPlainIniBytes(RunState& s, std::string_view bytes) {
  const TextEncoding encoding = EncodingOfFile(bytes);
  if (encoding != TextEncoding::kBytes && encoding != TextEncoding::kUtf8Mark) return false;
  if (s.IniLines.size() != 1) return false;
  const std::string_view text = bytes.substr(MarkOf(encoding).size());
  if (std::memchr(text.data(), '\0', text.size()) != nullptr ||
      std::memchr(text.data(), '\x1a', text.size()) != nullptr) {
    return false;
  }
  const bool lf_ends = s.IniLineEnds == LineEnds::kLineFeed;
  const char line_end = lf_ends ? '\n' : '\r';
  const char* at = text.data();
  const char* const end = at + text.size();
  int lines = 0;
  int crlf_lines = 0;
  const int limit = s.IniLimit;  // read once: the stores in the loop might alias it
  bool plain = true;             // no line too long, and no more lines than the limit
  s.IniLines.AppendWhile([&](IniLineEntry& entry) {
    if (at == end || !plain) return false;
    const char* stop =
        static_cast<const char*>(std::memchr(at, line_end, static_cast<std::size_t>(end - at)));
    const char* next = stop == nullptr ? end : stop + 1;
    if (stop == nullptr) stop = end;
    // Under the DOS rules a line feed right after the carriage return is
    // part of the line end; read by LF, so is a carriage return right
    // before the line feed.
    bool crlf = false;
    if (!lf_ends) {
      next += next < end && *next == '\n' ? 1 : 0;
    } else if (stop != end && stop != at && stop[-1] == '\r') {
      crlf = true;
      --stop;
    }
    const auto size = static_cast<std::size_t>(stop - at);
    if (size > kMaxTextLength || ++lines > limit) {
      plain = false;
      return false;
    }
    crlf_lines += crlf ? 1 : 0;
    // The views are made whole: substr's bounds checks would cost more.
    const std::string_view kept =
        s.IniTexts.Keep(std::string_view(at, static_cast<std::size_t>(next - at)));
    entry = IniLineEntry(s.IniTexts.Keep(TrimSpaces(std::string_view(kept.data(), size))), kept,
                         s.IniTexts);
    at = next;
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
    s.IniLfLines = lines - crlf_lines - (text.ends_with('\n') || lines == 0 ? 0 : 1);
  }
  PutLine(s.IniLines, s.IniCount, s.EofSentinel);
  return true;
}

}  // namespace zoruzi
