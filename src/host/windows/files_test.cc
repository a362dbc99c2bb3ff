// The Windows write-back as the driver uses it, on real files (under wine in
// the cross build): the new bytes, the backup, and what a failure leaves.
#include "host/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/errors.h"
#include "host/windows/wide_text.h"

namespace zoruzi::host {
namespace {

class WindowsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    ASSERT_NE(length, 0u);
    dir_ = std::wstring(base, length) + L"zoruzi-files-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const std::wstring& name : Names()) {
      const std::wstring path = dir_ + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(path.c_str());
    }
    ::RemoveDirectoryW(dir_.c_str());
  }
  std::string Path(const std::wstring& name) const { return Narrow(dir_ + L"\\" + name); }
  void Write(const std::wstring& name, const std::string& bytes) {
    HANDLE file = ::CreateFileW((dir_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  std::string Read(const std::wstring& name) const {
    InputFile file = InputFile::Open(Path(name), InputFile::Kind::kAny);
    std::string bytes;
    char buffer[4096];
    while (const std::size_t got = file.Read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
  }
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((dir_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    return names;
  }
  static void Produce(const std::string& text, const ByteSink& sink) { sink(text); }
  // Replaces the file as a run does: opened (and locked) as the INI file,
  // read, and written back.
  static void Replace(const std::string& path, const ReplaceOptions& options,
                      const Producer& produce) {
    InputFile ini = InputFile::Open(path, InputFile::Kind::kIniFile);
    ini.FinishReading();
    ReplaceFileContents(ini, options, produce);
  }

  std::wstring dir_;
};

TEST_F(WindowsFilesTest, BackupHoldsTheFormerBytes) {
  Write(L"a.ini", "old\r\n");
  Write(L"a.ini~", "older\r\n");
  Replace(Path(L"a.ini"), ReplaceOptions{"~"},
          [](const ByteSink& sink) { Produce("new\r\n", sink); });
  EXPECT_EQ(Read(L"a.ini"), "new\r\n");
  EXPECT_EQ(Read(L"a.ini~"), "old\r\n") << "an older backup is replaced";
  EXPECT_EQ(Names().size(), 2u) << "no temporary file left";
}

TEST_F(WindowsFilesTest, FailuresLeaveTheFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    bool read_only;
    bool producer_fails;
    int number;
  };
  const std::vector<Case> cases = {
      {"read-only attribute", true, false, kPathFileAccessError},
      {"the new text cannot be made", false, true, kOutOfMemory},
  };
  for (const Case& c : cases) {
    Write(L"a.ini", "old\r\n");
    if (c.read_only) ::SetFileAttributesW((dir_ + L"\\a.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    int number = 0;
    try {
      Replace(Path(L"a.ini"), ReplaceOptions{"~"}, [&c](const ByteSink& sink) {
        sink("half");
        if (c.producer_fails) throw RunTimeError{kOutOfMemory, {}};
        sink(" of it\r\n");
      });
    } catch (const RunTimeError& error) {
      number = error.Number;
    }
    EXPECT_EQ(number, c.number) << c.name;
    EXPECT_EQ(Read(L"a.ini"), "old\r\n") << c.name;
    for (const std::wstring& name : Names()) {
      EXPECT_EQ(name.find(L".zoruzi-"), std::wstring::npos) << c.name << ": " << Narrow(name);
    }
    ::SetFileAttributesW((dir_ + L"\\a.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

}  // namespace
}  // namespace zoruzi::host
