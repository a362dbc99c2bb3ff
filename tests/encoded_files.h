// The files of the end-to-end tests as other tools write them: behind a
// byte-order mark, and as UTF-16 in either byte order. Made here, apart from
// the program's own encoder, so that the tests check it against another.
#ifndef ZORUZI_TESTS_ENCODED_FILES_H_
#define ZORUZI_TESTS_ENCODED_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zoruzi::testing {

enum class FileEncoding { kPlain, kUtf8Mark, kUtf16Le, kUtf16Be };

struct NamedEncoding {
  FileEncoding encoding;
  const char* name;
};

inline const std::vector<NamedEncoding> kMarkedEncodings = {
    {FileEncoding::kUtf8Mark, "UTF-8 with its mark"},
    {FileEncoding::kUtf16Le, "UTF-16 LE"},
    {FileEncoding::kUtf16Be, "UTF-16 BE"},
};

// `text`, UTF-8, as a file of `encoding`, mark first.
inline std::string Encoded(FileEncoding encoding, const std::string& text) {
  switch (encoding) {
    case FileEncoding::kPlain:
      return text;
    case FileEncoding::kUtf8Mark:
      return "\xEF\xBB\xBF" + text;
    case FileEncoding::kUtf16Le:
    case FileEncoding::kUtf16Be:
      break;
  }
  const bool big_endian = encoding == FileEncoding::kUtf16Be;
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  const auto put = [&out, big_endian](std::uint32_t unit) {
    const char bytes[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    out += big_endian ? bytes[0] : bytes[1];
    out += big_endian ? bytes[1] : bytes[0];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (code >= 0x10000) {
      put(0xD800 | ((code - 0x10000) >> 10));
      put(0xDC00 | ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    i += length;
  }
  return out;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_ENCODED_FILES_H_
