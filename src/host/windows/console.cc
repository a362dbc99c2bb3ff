#include "host/windows/console.h"

#include <algorithm>

#include "host/windows/wide_text.h"

namespace zoruzi::host {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

namespace {

// How many bytes the UTF-8 sequence that `lead` begins has: 0 for a byte
// that begins none (a continuation byte, or one never used).
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where the character that is still unfinished at the end of `bytes`
// begins, or bytes.size() when the text ends with a whole one. Only the
// last three bytes can begin one: a longer tail is not UTF-8 anyway and is
// decoded (as U+FFFD) now.
std::size_t UnfinishedTail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if (byte >= 0x80 && byte <= 0xBF) continue;  // inside a sequence
    const std::size_t length = SequenceLength(byte);
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

std::wstring Utf8Decoder::Decode(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t whole = UnfinishedTail(pending_);
  std::wstring text = Widen(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  return text;
}

std::wstring Utf8Decoder::Finish() {
  std::wstring text = Widen(pending_);
  pending_.clear();
  return text;
}

bool WriteConsoleText(HANDLE console, std::wstring_view text) {
  // Older consoles refuse a single write much over 64 KiB; a piece never
  // ends between the two halves of a surrogate pair.
  constexpr std::size_t kPiece = 8192;
  while (!text.empty()) {
    std::size_t take = std::min(text.size(), kPiece);
    if (take < text.size() && take > 1 && IS_HIGH_SURROGATE(text[take - 1])) --take;
    DWORD written = 0;
    if (::WriteConsoleW(console, text.data(), static_cast<DWORD>(take), &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    text.remove_prefix(std::min<std::size_t>(written, take));
  }
  return true;
}

ConsoleBuffer::ConsoleBuffer(HANDLE console) : console_(console) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

ConsoleBuffer::~ConsoleBuffer() { Flush(true); }

bool ConsoleBuffer::Flush(bool finish) {
  const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_, buffer_ + sizeof buffer_);
  std::wstring text = decoder_.Decode(held);
  if (finish) text += decoder_.Finish();
  return WriteConsoleText(console_, text);
}

ConsoleBuffer::int_type ConsoleBuffer::overflow(int_type c) {
  if (!Flush(false)) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// A flush writes what is whole; a character cut by the flush waits for the
// rest of its bytes, which the report's next write brings.
int ConsoleBuffer::sync() { return Flush(false) ? 0 : -1; }

}  // namespace zoruzi::host
