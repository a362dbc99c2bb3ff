#include "files/nul_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "files/encoding.h"
#include "host/errors.h"

namespace zoruzi {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

ChunkReader ReaderOfBytes(std::string_view bytes) {
  return [bytes](char* buffer, std::size_t capacity) mutable {
    const std::size_t n = std::min(bytes.size(), capacity);
    std::memcpy(buffer, bytes.data(), n);
    bytes.remove_prefix(n);
    return n;
  };
}

std::int64_t FirstNulOffset(const ChunkReader& read) {
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::uint64_t at = 0;  // the offset of the chunk in the file
  bool utf16 = false;
  char unit_first = 1;  // UTF-16: the first byte of the unit being read
  for (std::size_t got; (got = read(buffer.get(), kChunk)) != 0; at += got) {
    const std::string_view chunk(buffer.get(), got);
    // The first chunk holds the mark: a file is read in chunks of a size
    // that only its end cuts short.
    if (at == 0) utf16 = IsUtf16(EncodingOfFile(chunk));
    if (!utf16) {
      if (const void* nul = std::memchr(chunk.data(), '\0', got); nul != nullptr) {
        return static_cast<std::int64_t>(at) + (static_cast<const char*>(nul) - chunk.data());
      }
      continue;
    }
    // A unit may span two chunks; the mark's two bytes are no unit.
    for (std::size_t i = at < 2 ? 2 - at : 0; i < got; ++i) {
      if ((at + i) % 2 == 0) {
        unit_first = chunk[i];
      } else if (unit_first == '\0' && chunk[i] == '\0') {
        return static_cast<std::int64_t>(at + i - 1);
      }
    }
  }
  return -1;
}

void RefuseNul(const ChunkReader& read) {
  // The verbs edit text: a NUL would be kept through an edit that no reader
  // of the file expects, and no text file holds one.
  if (const std::int64_t at = FirstNulOffset(read); at >= 0) {
    throw RunTimeError{
        kIllegalFunctionCall, std::string(),
        "holds a NUL byte (at offset " + std::to_string(at) + "), so it is no text file"};
  }
}

}  // namespace zoruzi
