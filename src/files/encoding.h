// A file's encoding: the mark that tells it, the decoding of the file's bytes
// into the text the lines are cut from, and the encoding of the new text for
// a UTF-16 file. The line rules know nothing of this: they see the decoded
// text only, so a NUL, a carriage return or a Ctrl-Z of a UTF-16 file is its
// code unit U+0000, U+000D or U+001A.
#ifndef ZORUZI_FILES_ENCODING_H_
#define ZORUZI_FILES_ENCODING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "state/run_state.h"

namespace zoruzi {

// The bytes a file of `encoding` begins with; empty for kBytes.
std::string_view MarkOf(TextEncoding encoding);

// The encoding that the first bytes of `file`, all of a file's bytes, tell
// (as TextDecoder decides it).
TextEncoding EncodingOfFile(std::string_view file);

inline bool IsUtf16(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
}

// Turns a file's bytes, fed in chunks of any size, into its text:
//   - the first bytes decide the encoding: EF BB BF a UTF-8 file with a mark,
//     FF FE UTF-16 little-endian, FE FF UTF-16 big-endian, anything else
//     plain bytes (a file is never guessed to be UTF-16 without its mark);
//   - the mark is not part of the text;
//   - a plain or UTF-8 file's text is its bytes, handed on as views into the
//     chunk fed, unchecked and uncopied (but for a first chunk too short to
//     tell the mark, which is gathered);
//   - a UTF-16 file's text is its code units as UTF-8, a surrogate pair as
//     one four-byte character. A pair or a unit may span chunks.
// A UTF-16 file whose length is odd, or which holds a surrogate that is not
// part of a pair, is flawed: the flaw handler is called once, for the first
// flaw, after all text before it has been handed on, with the reason in
// words. Decoding then goes on, the flawed units left out, so that lines can
// still be counted.
class TextDecoder {
 public:
  using TextHandler = std::function<void(std::string_view text)>;
  using FlawHandler = std::function<void(const std::string& reason)>;

  TextDecoder(TextHandler on_text, FlawHandler on_flaw)
      : on_text_(std::move(on_text)), on_flaw_(std::move(on_flaw)) {}

  void Feed(std::string_view bytes);
  // Ends the data: a mark still undecided is taken as text, and a unit or a
  // pair left open is a flaw.
  void Finish();
  // kBytes until the first bytes have decided otherwise.
  TextEncoding Encoding() const { return encoding_; }

 private:
  void Start(TextEncoding encoding, std::size_t mark_length);
  bool Resolve(bool at_end);
  void Pass(std::string_view bytes);
  void DecodeUtf16(std::string_view bytes);
  void DecodeUtf16Slice(std::string_view bytes);
  void Flaw(std::uint64_t offset, const char* what);

  TextHandler on_text_;
  FlawHandler on_flaw_;
  TextEncoding encoding_ = TextEncoding::kBytes;
  bool decided_ = false;
  bool flawed_ = false;
  std::string head_;          // a short first chunk, until it decides the encoding
  std::uint64_t offset_ = 0;  // the offset in the file of the next byte decoded
  bool odd_byte_ = false;     // a unit's first byte ended the last chunk
  unsigned char first_byte_ = 0;
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low half, or 0
  std::uint64_t high_offset_ = 0;
  std::string text_;  // the UTF-8 of the chunk being decoded
};

// The text of a whole file's bytes, as TextDecoder hands it on, its flaws
// left out.
std::string DecodedText(std::string_view bytes);

// Appends `text`, UTF-8, to `out` as UTF-16 in the byte order of `encoding`
// (one of the two UTF-16 encodings), without a mark. Returns false when
// `text` is not UTF-8 (a byte that begins no character, a character cut
// short, an overlong form, a surrogate, a value past U+10FFFF): it has no
// UTF-16 form. `out` then holds the units of the characters before the fault.
bool AppendUtf16(TextEncoding encoding, std::string_view text, std::string& out);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_ENCODING_H_
