// Temporary names taken only where no file is, and the buffered writes that
// fill a file: Windows has no gathering write for ordinary files. This file
// owns how bytes reach a handle; it must not decide what is written, carry
// identity or move names.
#include "host/windows/temporary_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/errors.h"
#include "host/windows/open_file.h"

namespace zoruzi::host {

namespace {

// Collects the pieces of the new text in a buffer and hands it to the file
// a megabyte at a time: Windows has no gathering write for ordinary files.
class BufferedWriter {
 public:
  explicit BufferedWriter(HANDLE file) : file_(file) { buffer_.reserve(kSize); }

  void Append(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t room = kSize - buffer_.size();
      const std::size_t take = std::min(room, bytes.size());
      buffer_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      if (buffer_.size() == kSize) Flush();
    }
  }

  void Flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      DWORD written = 0;
      if (::WriteFile(file_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ==
          0) {
        FailLast(FileOp::kWrite);
      }
      if (written == 0) Fail(ERROR_WRITE_FAULT, FileOp::kWrite);
      rest.remove_prefix(written);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kSize = std::size_t{1} << 20;
  HANDLE file_;
  std::string buffer_;
};

}  // namespace

namespace {

constexpr std::size_t kRandom = 6;
constexpr std::wstring_view kLetters = L"abcdefghijklmnopqrstuvwxyz";

// The temporary name beside `name` but for its six letters.
std::wstring TemporaryPrefix(std::wstring_view name) {
  // A dot in front, as on POSIX, where it keeps the file out of listings
  // and globs (conf.d/*.ini); the last part of the name is cut to leave room
  // for the tag within the 255 units of one part, never between the two
  // halves of a surrogate pair.
  static constexpr std::wstring_view kTag = L".zoruzi-";
  static constexpr std::size_t kRoom = 255 - 1 - kTag.size() - kRandom;
  const std::size_t slash = name.find_last_of(L"\\/");
  const std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  std::size_t keep = std::min(name.size() - start, kRoom);
  if (keep < name.size() - start && keep > 0 && IS_HIGH_SURROGATE(name[start + keep - 1])) --keep;
  std::wstring temp(name.substr(0, start));
  temp += L'.';
  temp.append(name.substr(start, keep)).append(kTag);
  return temp;
}

}  // namespace

std::wstring TemporaryName(const std::wstring& name, std::uint32_t& seed) {
  std::wstring temp = TemporaryPrefix(name);
  for (std::size_t i = 0; i < kRandom; ++i) {
    seed = seed * 1664525u + 1013904223u;
    temp += kLetters[(seed >> 16) % 26];
  }
  return temp;
}

bool IsTemporaryNameOf(std::wstring_view candidate, std::wstring_view name) {
  const std::wstring prefix = TemporaryPrefix(name);
  return candidate.size() == prefix.size() + kRandom && candidate.substr(0, prefix.size()) == prefix &&
         candidate.substr(prefix.size()).find_first_not_of(kLetters) == std::wstring_view::npos;
}

std::uint32_t Seed() { return ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount(); }

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

HANDLE CreateTemporary(const std::wstring& target, std::wstring& temp) {
  std::uint32_t seed = Seed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TemporaryName(target, seed);
    // Hidden, as the dot hides it on POSIX, until the write-back gives it
    // the INI file's own attributes just before it takes the file's place.
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    if (!NameTaken(error)) {
      ::SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

void WriteAndFlush(HANDLE file, const std::function<void(const ByteSink&)>& produce) {
  BufferedWriter writer(file);
  produce([&writer](std::string_view bytes) { writer.Append(bytes); });
  writer.Flush();
  if (::FlushFileBuffers(file) == 0) FailLast(FileOp::kSync);
}

}  // namespace zoruzi::host
