// What Windows reads from zoruzi.exe without running it: the version
// resource, as Explorer's Properties and inventory tools read it
// (GetFileVersionInfoW), and the application manifest, as the loader finds
// it. Read back from the built binary, under wine as on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first call, given no buffer, only returns the length in UTF-16 units; the second fills a
// string of that size. As the byte count is passed, no terminator is counted: the two bytes of "é"
// give a length of 1.
std::wstring Widen(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// The -1 makes the call read up to the terminator and count it in the length, so the last
// character is cut off again: "zoruzi.exe" gives 11, and 10 remain. Without the cut, comparing
// with a std::string would fail on the extra null.
std::string Narrow(const wchar_t* utf16) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16, -1, narrow.data(), length, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

const std::wstring& Binary() {
  static const std::wstring binary = Widen(ZORUZI_BINARY);
  return binary;
}

TEST(WindowsResourcesTest, VersionResourceNamesTheProductAndItsVersion) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(Binary().c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource (error " << ::GetLastError() << ")";
  // VerQueryValueW hands out pointers into this block, so it must outlive `fixed` and each
  // `value`; none of them is freed by itself.
  std::vector<char> info(size);
  ASSERT_NE(::GetFileVersionInfoW(Binary().c_str(), 0, size, info.data()), 0);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_NE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length), 0);
  const std::string version = ZORUZI_VERSION;
  const auto numbers = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), version + ".0") << "file";
  EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), version + ".0")
      << "product";
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Entry {
    const wchar_t* key;
    std::string value;
  };
  const std::vector<Entry> entries = {
      {L"ProductName", "ZORUZI"},
      {L"ProductVersion", version},
      {L"FileVersion", version},
      {L"FileDescription", "ZORUZI: patches INI files from a pattern file of directives"},
      {L"CompanyName", "The ZORUZI authors"},
      {L"LegalCopyright", ZORUZI_COPYRIGHT},
      {L"OriginalFilename", "zoruzi.exe"},
  };
  for (const Entry& entry : entries) {
    // The strings are looked up under this one language and code page block; a resource that files
    // them under another fails here.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + entry.key;
    wchar_t* value = nullptr;
    const bool found =
        ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length);
    // Must stop the test, as Narrow would read through a null `value`.
    ASSERT_TRUE(found && value != nullptr) << Narrow(entry.key);
    EXPECT_EQ(Narrow(value), entry.value) << Narrow(entry.key);
  }
}

TEST(WindowsResourcesTest, ManifestMakesUtf8TheCodePageAndAllowsLongNames) {
  // Mapped as data, the binary's entry point does not run and its imports are not loaded.
  const HMODULE image = ::LoadLibraryExW(
      Binary().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << "error " << ::GetLastError();
  // Resource 1 of type RT_MANIFEST is the one the loader reads for an .exe.
  const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  // The resource has no terminator, so its size bounds the copy, which must be made before
  // FreeLibrary unmaps `bytes`.
  const std::string manifest(bytes, ::SizeofResource(image, found));
  ::FreeLibrary(image);
  // Matching from the ">" on checks the whole value, whatever attributes the opening tag has.
  for (const char* setting :
       {">UTF-8</activeCodePage>", ">true</longPathAware>", "level=\"asInvoker\"",
        // Windows 10 and 11.
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting << " in\n" << manifest;
  }
}

}  // namespace
