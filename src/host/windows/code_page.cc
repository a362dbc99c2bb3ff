#include "host/code_page.h"

#include <windows.h>

#include "host/windows/wide_text.h"

namespace zoruzi::host {

namespace {

// The system's ANSI code page. GetACP gives this process's, which the
// manifest makes UTF-8; the files on the machine are in the system's, which
// the registry holds (as the code page the locale gives by default, when
// it cannot be read).
UINT SystemAnsiCodePage() {
  wchar_t digits[16] = {};
  DWORD size = sizeof(digits);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                     L"ACP", RRF_RT_REG_SZ, nullptr, digits, &size) == ERROR_SUCCESS) {
    UINT code_page = 0;
    for (const wchar_t* c = digits; *c >= L'0' && *c <= L'9' && code_page < 100000; ++c) {
      code_page = code_page * 10 + static_cast<UINT>(*c - L'0');
    }
    if (code_page != 0) return code_page;
  }
  DWORD number = 0;
  if (::GetLocaleInfoEx(LOCALE_NAME_SYSTEM_DEFAULT,
                        LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&number), sizeof(number) / sizeof(wchar_t)) > 0 &&
      number != 0) {
    return number;
  }
  return CP_UTF8;
}

}  // namespace

std::optional<std::string> InFileCodePage(std::string_view utf8) {
  const UINT code_page = SystemAnsiCodePage();
  if (code_page == CP_UTF8 || utf8.empty()) return std::string(utf8);
  const std::wstring wide = Widen(utf8);
  const int units = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  const int length = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                           nullptr, 0, nullptr, &defaulted);
  if (length <= 0 || defaulted) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), units, bytes.data(), length,
                        nullptr, &defaulted);
  // Read back, the bytes must give the text again: a code page may map a
  // character to bytes that read as another without saying so.
  const int back = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length,
                                         nullptr, 0);
  std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) {
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, again.data(),
                          back);
  }
  if (defaulted || again != wide) return std::nullopt;
  return bytes;
}

std::string FileCodePageName() {
  const UINT code_page = SystemAnsiCodePage();
  if (code_page == CP_UTF8) return "the ANSI code page, UTF-8";
  return "the ANSI code page " + std::to_string(code_page);
}

}  // namespace zoruzi::host
