/*
 * Converts text between UTF-8 and UTF-16 and cuts a file name down to its directory; no state is
 * shared.
 */
#include "host/windows/wide_text.h"

#include <windows.h>

namespace zoruzi::host {

std::wstring Widen(std::string_view utf8) {
  // The conversion call rejects a length of zero, so empty text must return before it.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // Without a buffer this call only counts the units that the second one then writes.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring DirectoryOf(std::wstring_view name) {
  const bool drive = name.size() >= 2 && name[1] == L':';
  // In "C:\A.INI" root and slash are both 2, so three characters stay; in "C:\NET\A.INI" slash is
  // 6 and the cut falls before it.
  const std::size_t root = drive ? 2 : 0;
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos || slash < root) {
    return drive ? std::wstring(name.substr(0, 2)) : std::wstring(L".");
  }
  // The separator right after the drive (or a leading one) is the root
  // itself, and stays.
  if (slash == root) return std::wstring(name.substr(0, root + 1));
  return std::wstring(name.substr(0, slash));
}

}  // namespace zoruzi::host
