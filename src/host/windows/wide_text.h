// Text and names between the program, which holds UTF-8, and the Win32
// interface, which takes UTF-16. Used by the Windows host only.
#ifndef ZORUZI_HOST_WINDOWS_WIDE_TEXT_H_
#define ZORUZI_HOST_WINDOWS_WIDE_TEXT_H_

#include <string>
#include <string_view>

namespace zoruzi::host {

// UTF-8 to UTF-16. A byte that begins no valid sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// The directory part of a file name, for the temporary file beside it and to
// tell a missing file from a missing directory. "\" and "/" both separate
// parts, and a drive prefix stays with the directory: "C:\NET\A.INI" gives
// "C:\NET", "C:\A.INI" gives "C:\", "C:A.INI" gives "C:", "A.INI" gives ".".
std::wstring DirectoryOf(std::wstring_view name);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_WIDE_TEXT_H_
