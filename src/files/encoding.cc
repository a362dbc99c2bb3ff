#include "files/encoding.h"

#include <algorithm>
#include <optional>

namespace zoruzi {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes `code` (at most U+10FFFF, no surrogate) as UTF-8 at `out`; returns
// the position after it.
char* PutUtf8(std::uint32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

}  // namespace

std::string_view MarkOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kBytes:
      return {};
    case TextEncoding::kUtf8Mark:
      return kUtf8Mark;
    case TextEncoding::kUtf16Le:
      return kUtf16LeMark;
    case TextEncoding::kUtf16Be:
      return kUtf16BeMark;
  }
  return {};
}

namespace {

struct Mark {
  TextEncoding encoding;
  std::size_t length;
};

// The mark the first bytes of a file begin with (length 0 for none); none
// yet while `head` could still begin one and more bytes may come.
std::optional<Mark> MarkIn(std::string_view head, bool more_may_come) {
  if (head.starts_with(kUtf16LeMark)) return Mark{TextEncoding::kUtf16Le, kUtf16LeMark.size()};
  if (head.starts_with(kUtf16BeMark)) return Mark{TextEncoding::kUtf16Be, kUtf16BeMark.size()};
  if (head.starts_with(kUtf8Mark)) return Mark{TextEncoding::kUtf8Mark, kUtf8Mark.size()};
  if (more_may_come && (kUtf8Mark.starts_with(head) || kUtf16LeMark.starts_with(head) ||
                        kUtf16BeMark.starts_with(head))) {
    return std::nullopt;
  }
  return Mark{TextEncoding::kBytes, 0};
}

}  // namespace

TextEncoding EncodingOfFile(std::string_view file) { return MarkIn(file, false)->encoding; }

void TextDecoder::Feed(std::string_view bytes) {
  if (!decided_) {
    if (head_.empty()) {
      // Mostly the first chunk decides by itself, and a plain file's text is
      // then the chunk's own bytes, not a copy.
      if (const std::optional<Mark> mark = MarkIn(bytes, true)) {
        Start(mark->encoding, mark->length);
        bytes.remove_prefix(mark->length);
        Pass(bytes);
        return;
      }
    }
    // A short first chunk (a pipe may hand over a byte at a time) is
    // gathered until the longest mark's length has come.
    const std::size_t take = std::min(kUtf8Mark.size() - head_.size(), bytes.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (!Resolve(false)) return;
  }
  Pass(bytes);
}

void TextDecoder::Finish() {
  if (!decided_) Resolve(true);
  if (!IsUtf16(encoding_)) return;
  // A high surrogate comes before the byte that makes the length odd, so
  // it is the first flaw.
  if (high_ != 0) Flaw(high_offset_, "a lone surrogate");
  if (odd_byte_) Flaw(offset_ - 1, "an odd number of bytes");
  high_ = 0;
  odd_byte_ = false;
}

void TextDecoder::Start(TextEncoding encoding, std::size_t mark_length) {
  decided_ = true;
  encoding_ = encoding;
  offset_ = mark_length;
}

// Decides the encoding from the bytes gathered so far and passes on what
// follows the mark; returns false while they could still begin a mark.
bool TextDecoder::Resolve(bool at_end) {
  const std::optional<Mark> mark = MarkIn(head_, !at_end);
  if (!mark) return false;
  Start(mark->encoding, mark->length);
  // The rest goes on as if fed now; head_ is left empty first, as passing it
  // on calls the handlers.
  const std::string rest = head_.substr(mark->length);
  head_.clear();
  Pass(rest);
  return true;
}

void TextDecoder::Pass(std::string_view bytes) {
  if (bytes.empty()) return;
  if (IsUtf16(encoding_)) {
    DecodeUtf16(bytes);
  } else {
    on_text_(bytes);
  }
}

void TextDecoder::DecodeUtf16(std::string_view bytes) {
  // However large the chunk fed (a whole mapped file is one), its text is
  // made a slice at a time, so the buffer for it stays small.
  constexpr std::size_t kSlice = 1 << 20;
  while (bytes.size() > kSlice) {
    DecodeUtf16Slice(bytes.substr(0, kSlice));
    bytes.remove_prefix(kSlice);
  }
  DecodeUtf16Slice(bytes);
}

void TextDecoder::DecodeUtf16Slice(std::string_view bytes) {
  const bool big_endian = encoding_ == TextEncoding::kUtf16Be;
  // A unit gives at most three bytes of UTF-8, a pair four; a byte left
  // over from the last chunk adds a unit, a high surrogate left over a byte.
  text_.resize((bytes.size() / 2 + 2) * 3);
  char* const start = text_.data();
  char* out = start;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const auto unit_of = [big_endian](unsigned char first, unsigned char second) {
    return big_endian ? (std::uint32_t{first} << 8) | second : (std::uint32_t{second} << 8) | first;
  };
  const auto hand_on = [&] {
    if (out != start) on_text_(std::string_view(start, static_cast<std::size_t>(out - start)));
    out = start;
  };
  // Decodes one unit that begins at `offset` in the file.
  const auto decode = [&](std::uint32_t unit, std::uint64_t offset) {
    if (high_ != 0) {
      if (IsLowSurrogate(unit)) {
        out = PutUtf8(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00), out);
        high_ = 0;
        return;
      }
      // The text before the flaw goes first, so that it is reported in the
      // line that holds it.
      hand_on();
      Flaw(high_offset_, "a lone surrogate");
      high_ = 0;
    }
    if (IsHighSurrogate(unit)) {
      high_ = unit;
      high_offset_ = offset;
    } else if (IsLowSurrogate(unit)) {
      hand_on();
      Flaw(offset, "a lone surrogate");
    } else {
      out = PutUtf8(unit, out);
    }
  };
  if (odd_byte_) {
    odd_byte_ = false;
    decode(unit_of(first_byte_, byte(0)), offset_ - 1);
    i = 1;
  }
  for (; i + 1 < n; i += 2) {
    const std::uint32_t unit = unit_of(byte(i), byte(i + 1));
    if (unit < 0x80 && high_ == 0) {
      *out++ = static_cast<char>(unit);  // most units of an INI file
    } else {
      decode(unit, offset_ + i);
    }
  }
  if (i < n) {
    odd_byte_ = true;
    first_byte_ = byte(i);
  }
  offset_ += n;
  hand_on();
}

void TextDecoder::Flaw(std::uint64_t offset, const char* what) {
  if (flawed_) return;
  flawed_ = true;
  on_flaw_(std::string("not valid UTF-16: ") + what + " at byte " + std::to_string(offset));
}

std::string DecodedText(std::string_view bytes) {
  std::string text;
  TextDecoder decoder([&text](std::string_view piece) { text.append(piece); },
                      [](const std::string&) {});
  decoder.Feed(bytes);
  decoder.Finish();
  return text;
}

bool AppendUtf16(TextEncoding encoding, std::string_view text, std::string& out) {
  const bool big_endian = encoding == TextEncoding::kUtf16Be;
  // No byte of UTF-8 gives more than one unit of two bytes, so the units are
  // written straight into room made for the most there can be.
  const std::size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* const first = out.data() + start;
  char* put = first;
  const auto put_unit = [&put, big_endian](std::uint32_t unit) {
    put[big_endian ? 0 : 1] = static_cast<char>(unit >> 8);
    put[big_endian ? 1 : 0] = static_cast<char>(unit & 0xFF);
    put += 2;
  };
  const auto done = [&](bool valid) {
    out.resize(start + static_cast<std::size_t>(put - first));
    return valid;
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      put_unit(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only begin an overlong form, F5 and above a value past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return done(false);
    }
    if (n - i < length) return done(false);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return done(false);
      code = (code << 6) | (next & 0x3F);
    }
    if (length == 3 && (code < 0x800 || IsHighSurrogate(code) || IsLowSurrogate(code))) {
      return done(false);
    }
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return done(false);
    if (code >= 0x10000) {
      put_unit(0xD800 + ((code - 0x10000) >> 10));
      put_unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put_unit(code);
    }
    i += length;
  }
  return done(true);
}

}  // namespace zoruzi
