#include "files/nul_check.h"

#include <cstring>
#include <memory>
#include <string>

#include "files/encoding.h"
#include "host/errors.h"

namespace zoruzi {

std::int64_t NulScan::Feed(std::string_view chunk) {
  const std::uint64_t at = at_;
  at_ += chunk.size();
  if (at == 0) utf16_ = IsUtf16(EncodingOfFile(chunk));
  if (!utf16_) {
    const void* nul = std::memchr(chunk.data(), '\0', chunk.size());
    if (nul == nullptr) return -1;
    return static_cast<std::int64_t>(at) + (static_cast<const char*>(nul) - chunk.data());
  }
  // The mark's two bytes are no unit.
  for (std::size_t i = at < 2 ? 2 - at : 0; i < chunk.size(); ++i) {
    if ((at + i) % 2 == 0) {
      unit_first_ = chunk[i];
    } else if (unit_first_ == '\0' && chunk[i] == '\0') {
      return static_cast<std::int64_t>(at + i - 1);
    }
  }
  return -1;
}

namespace {

[[noreturn]] void ThrowNulAt(std::int64_t at) {
  // The verbs edit text: a NUL would be kept through an edit that no reader
  // of the file expects, and no text file holds one.
  throw RunTimeError{
      kIllegalFunctionCall, std::string(),
      "holds a NUL byte (at offset " + std::to_string(at) + "), so it is no text file"};
}

}  // namespace

void RefuseNul(std::string_view bytes) {
  if (const std::int64_t at = NulScan().Feed(bytes); at >= 0) ThrowNulAt(at);
}

void RefuseNul(const ChunkReader& read) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  NulScan scan;
  for (std::size_t got; (got = read(buffer.get(), kChunk)) != 0;) {
    if (const std::int64_t at = scan.Feed(std::string_view(buffer.get(), got)); at >= 0) {
      ThrowNulAt(at);
    }
  }
}

}  // namespace zoruzi
