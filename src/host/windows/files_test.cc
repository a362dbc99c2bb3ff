// The Windows write-back as the driver uses it, on real files (under wine in
// the cross build): the new bytes, the backup, and what a failure leaves.
#include "host/files.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "host/errors.h"
#include "host/windows/backup.h"
#include "host/windows/open_file.h"
#include "host/windows/temporary_file.h"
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
  // The bytes of a name, read as another program would, without a lock;
  // "" where it cannot be opened (the temporary file being written).
  std::string ReadShared(const std::wstring& name) const {
    Handle file(::CreateFileW((dir_ + L"\\" + name).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes(4096, '\0');
    DWORD got = 0;
    if (!file.valid() || ::ReadFile(file.get(), bytes.data(), 4096, &got, nullptr) == 0) return "";
    bytes.resize(got);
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
  // read, and written back; `meanwhile` runs between the read and the
  // write-back, as another program that ignores the lock would.
  static void Replace(const std::string& path, const ReplaceOptions& options,
                      const Producer& produce, const std::function<void()>& meanwhile = {}) {
    InputFile ini = InputFile::Open(path, InputFile::Kind::kIniFile);
    ini.FinishReading();
    if (meanwhile) meanwhile();
    ReplaceFileContents(ini, options, produce);
  }
  // Another program's write: `bytes` added at the end of the file.
  void Append(const std::wstring& name, const std::string& bytes) {
    HANDLE file = ::CreateFileW((dir_ + L"\\" + name).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  // Moves the file's last-write time by `seconds`, its bytes unchanged.
  void Touch(const std::wstring& name, int seconds) {
    HANDLE file = ::CreateFileW((dir_ + L"\\" + name).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written{};
    ::GetFileTime(file, nullptr, nullptr, &written);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = written.dwLowDateTime;
    ticks.HighPart = written.dwHighDateTime;
    ticks.QuadPart += static_cast<std::uint64_t>(seconds) * 10000000u;
    written.dwLowDateTime = ticks.LowPart;
    written.dwHighDateTime = ticks.HighPart;
    ::SetFileTime(file, nullptr, nullptr, &written);
    ::CloseHandle(file);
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

// Another program that ignores the lock writes or replaces the file between
// the read and the write-back: nothing is made (no backup, no temporary
// file), the run fails with the reason a POSIX run gives, and that
// program's file stays as it left it.
TEST_F(WindowsFilesTest, FileWrittenOrReplacedAfterTheReadIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    int number;
    std::string cause;
    const char* left;  // a.ini's bytes after the run; nullptr: no a.ini
  };
  const std::vector<Case> cases = {
      {"a line appended", [this] { Append(L"a.ini", "late=1\r\n"); },
       kPathFileAccessError, kWrittenMeanwhileCause, "old\r\nlate=1\r\n"},
      {"the same bytes, a later time", [this] { Touch(L"a.ini", 2); },
       kPathFileAccessError, kWrittenMeanwhileCause, "old\r\n"},
      {"another file renamed over it",
       [this] {
         Write(L"b.ini", "other\r\n");
         ASSERT_NE(::MoveFileExW((dir_ + L"\\b.ini").c_str(), (dir_ + L"\\a.ini").c_str(),
                                 MOVEFILE_REPLACE_EXISTING),
                   0);
       },
       kPermissionDenied, kReplacedMeanwhile, "other\r\n"},
      {"removed", [this] { ::DeleteFileW((dir_ + L"\\a.ini").c_str()); }, kPermissionDenied,
       kReplacedMeanwhile, nullptr},
  };
  for (const Case& c : cases) {
    for (const std::string suffix : {"", "~"}) {
      const std::string what = c.name + (suffix.empty() ? std::string() : ", with a backup");
      for (const std::wstring& name : Names()) ::DeleteFileW((dir_ + L"\\" + name).c_str());
      Write(L"a.ini", "old\r\n");
      RunTimeError failure;
      try {
        Replace(Path(L"a.ini"), ReplaceOptions{suffix},
                [](const ByteSink& sink) { Produce("new\r\n", sink); },
                c.meanwhile);
      } catch (const RunTimeError& error) {
        failure = error;
      }
      EXPECT_EQ(failure.Number, c.number) << what;
      EXPECT_EQ(failure.FileName, Path(L"a.ini")) << what;
      EXPECT_EQ(failure.Cause, c.cause) << what;
      if (c.left != nullptr) {
        EXPECT_EQ(Read(L"a.ini"), c.left) << what;
        EXPECT_EQ(Names(), std::vector<std::wstring>{L"a.ini"}) << what << ": nothing made";
      } else {
        EXPECT_EQ(Names(), std::vector<std::wstring>{}) << what << ": nothing made";
      }
    }
  }
}

// A write that comes while the new text is being made, after the first
// look: the look right before the switch sees it, and the temporary file
// goes. With a backup, made before, that backup is a link to the file; the
// next run's backup over it leaves no third name behind.
TEST_F(WindowsFilesTest, FileWrittenWhileTheNewTextIsMadeIsLeftAlone) {
  for (const std::string suffix : {"", "~"}) {
    const std::string what = suffix.empty() ? "no backup" : "a backup";
    for (const std::wstring& name : Names()) ::DeleteFileW((dir_ + L"\\" + name).c_str());
    Write(L"a.ini", "old\r\n");
    RunTimeError failure;
    try {
      Replace(Path(L"a.ini"), ReplaceOptions{suffix}, [this](const ByteSink& sink) {
        Append(L"a.ini", "late=1\r\n");
        Produce("new\r\n", sink);
      });
    } catch (const RunTimeError& error) {
      failure = error;
    }
    EXPECT_EQ(failure.Number, kPathFileAccessError) << what;
    EXPECT_EQ(failure.Cause, kWrittenMeanwhileCause) << what;
    EXPECT_EQ(Read(L"a.ini"), "old\r\nlate=1\r\n") << what;
    Replace(Path(L"a.ini"), ReplaceOptions{suffix},
            [](const ByteSink& sink) { Produce("new\r\n", sink); });
    EXPECT_EQ(Read(L"a.ini"), "new\r\n") << what;
    if (suffix.empty()) {
      EXPECT_EQ(Names(), std::vector<std::wstring>{L"a.ini"}) << what;
    } else {
      EXPECT_EQ(Read(L"a.ini~"), "old\r\nlate=1\r\n") << what;
      EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a.ini", L"a.ini~"})) << what;
    }
  }
}

// The hidden names beside a.ini made by a run (".a.ini.zoruzi-xxxxxx").
std::vector<std::wstring> HiddenNames(const std::vector<std::wstring>& names) {
  std::vector<std::wstring> hidden;
  for (const std::wstring& name : names) {
    if (name.find(L".zoruzi-") != std::wstring::npos) hidden.push_back(name);
  }
  return hidden;
}

// Opens `name` for reading, sharing only reading: no other program may
// delete, rename or write over it while the handle is open.
HANDLE Pin(const std::wstring& name) {
  return ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A run that fails after its backup was made leaves the backups as they
// were: an older a.ini~ keeps its bytes under its own name, and where there
// was none, none is left; no hidden name stays either way.
TEST_F(WindowsFilesTest, RunFailingAfterTheBackupLeavesTheOlderBackup) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // while the new text is made
    int number;
    const char* left;  // a.ini's bytes after the run
  };
  HANDLE pinned = INVALID_HANDLE_VALUE;
  std::thread holder;
  const std::vector<Case> cases = {
      {"written by another program", [this] { Append(L"a.ini", "late=1\r\n"); },
       kPathFileAccessError, "old\r\nlate=1\r\n"},
      {"replaced by another program",
       [this] {
         Write(L"b.ini", "other\r\n");
         ::MoveFileExW((dir_ + L"\\b.ini").c_str(), (dir_ + L"\\a.ini").c_str(),
                       MOVEFILE_REPLACE_EXISTING);
       },
       kPermissionDenied, "other\r\n"},
      // Held until the move's last try has failed (the temporary file is
      // gone then), let go while the older backup's name is being given
      // back.
      {"the move refused (the file held open)",
       [&] {
         pinned = Pin(dir_ + L"\\a.ini");
         const std::size_t during = HiddenNames(Names()).size();
         holder = std::thread([this, held = pinned, during] {
           for (int wait = 0; wait < 4000 && HiddenNames(Names()).size() >= during; ++wait) {
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
           }
           ::CloseHandle(held);
         });
       },
       kPathFileAccessError, "old\r\n"},
      {"the new text cannot be made", [] { throw RunTimeError{kOutOfMemory, {}}; },
       kOutOfMemory, "old\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool older : {true, false}) {
      const std::string what = c.name + std::string(older ? ", over an older backup" : "");
      for (const std::wstring& name : Names()) ::DeleteFileW((dir_ + L"\\" + name).c_str());
      Write(L"a.ini", "old\r\n");
      if (older) Write(L"a.ini~", "older\r\n");
      int number = 0;
      try {
        Replace(Path(L"a.ini"), ReplaceOptions{"~"}, [&](const ByteSink& sink) {
          c.meanwhile();
          Produce("new\r\n", sink);
        });
      } catch (const RunTimeError& error) {
        number = error.Number;
      }
      if (holder.joinable()) holder.join();
      EXPECT_EQ(number, c.number) << what;
      EXPECT_EQ(Read(L"a.ini"), c.left) << what;
      if (older) {
        EXPECT_EQ(Read(L"a.ini~"), "older\r\n") << what << ": the older backup's bytes";
        EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a.ini", L"a.ini~"})) << what;
      } else {
        EXPECT_EQ(Names(), std::vector<std::wstring>{L"a.ini"}) << what << ": no backup left";
      }
    }
  }
}

// Another program holds the file open through the whole run, past the
// tries to give the older backup its name back (the backup's name is a
// link to the file then): the run fails, says on standard error where the
// older backup stays, and it is there, its bytes whole.
TEST_F(WindowsFilesTest, OlderBackupThatCannotTakeItsNameBackIsSaid) {
  Write(L"a.ini", "old\r\n");
  Write(L"a.ini~", "older\r\n");
  HANDLE pinned = INVALID_HANDLE_VALUE;
  int number = 0;
  ::testing::internal::CaptureStderr();
  try {
    Replace(Path(L"a.ini"), ReplaceOptions{"~"}, [&](const ByteSink& sink) {
      pinned = Pin(dir_ + L"\\a.ini");
      Produce("new\r\n", sink);
    });
  } catch (const RunTimeError& error) {
    number = error.Number;
  }
  const std::string notice = ::testing::internal::GetCapturedStderr();
  ::CloseHandle(pinned);
  EXPECT_EQ(number, kPathFileAccessError);
  EXPECT_EQ(Read(L"a.ini"), "old\r\n");
  EXPECT_EQ(Read(L"a.ini~"), "old\r\n") << "the file's own bytes, as the move left it";
  const std::vector<std::wstring> hidden = HiddenNames(Names());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(Read(hidden[0]), "older\r\n");
  EXPECT_EQ(notice, "zoruzi: " + Path(L"a.ini") + ": the older backup stays in " +
                        Path(hidden[0]) + ": permission denied\n");
}

// While the new text is made the backup holds the former bytes under its
// name, and the older one waits under a hidden name; once the new text is
// in place, that name goes. One that cannot be removed then fails the run,
// which says that the new text is in place and where the older backup is.
TEST_F(WindowsFilesTest, OlderBackupWaitsAsideUntilTheNewTextIsInPlace) {
  for (const bool held : {false, true}) {
    const std::string what = held ? "the hidden name held open" : "a plain run";
    for (const std::wstring& name : Names()) ::DeleteFileW((dir_ + L"\\" + name).c_str());
    Write(L"a.ini", "old\r\n");
    Write(L"a.ini~", "older\r\n");
    std::string backup_during;
    std::vector<std::wstring> hidden;
    std::string aside_during;
    HANDLE pinned = INVALID_HANDLE_VALUE;
    RunTimeError failure;
    try {
      Replace(Path(L"a.ini"), ReplaceOptions{"~"}, [&](const ByteSink& sink) {
        backup_during = Read(L"a.ini~");
        hidden = HiddenNames(Names());
        // The temporary file being written is empty yet; the other one is
        // the older backup.
        for (const std::wstring& name : hidden) {
          const std::string bytes = ReadShared(name);
          if (bytes.empty()) continue;
          aside_during = bytes;
          if (held) pinned = Pin(dir_ + L"\\" + name);
        }
        Produce("new\r\n", sink);
      });
    } catch (const RunTimeError& error) {
      failure = error;
    }
    if (pinned != INVALID_HANDLE_VALUE) ::CloseHandle(pinned);
    EXPECT_EQ(backup_during, "old\r\n") << what << ": the backup took its name before the switch";
    EXPECT_EQ(hidden.size(), 2u) << what << ": the temporary file and the older backup";
    EXPECT_EQ(aside_during, "older\r\n") << what;
    EXPECT_EQ(Read(L"a.ini"), "new\r\n") << what;
    EXPECT_EQ(Read(L"a.ini~"), "old\r\n") << what;
    const std::vector<std::wstring> left = HiddenNames(Names());
    if (!held) {
      EXPECT_EQ(failure.Number, 0) << what << failure.Cause;
      EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a.ini", L"a.ini~"})) << what;
      continue;
    }
    ASSERT_EQ(left.size(), 1u) << what;
    EXPECT_EQ(ReadShared(left[0]), "older\r\n") << what;
    EXPECT_EQ(failure.Number, kPermissionDenied) << what;
    EXPECT_TRUE(failure.Written) << what;
    EXPECT_EQ(failure.Cause, "the new text is in place, but the older backup stays in the "
                             "temporary file " + Path(left[0]) +
                                 ": the file is in use by another program")
        << what;
  }
}

// A run ended by force while it made its backup leaves a hidden link to the
// file: the next run removes it, and nothing else (another file under such
// a name, a link under a name that is not one this program makes).
TEST_F(WindowsFilesTest, LeftoverLinkOfAnEndedRunIsRemoved) {
  Write(L"a.ini", "old\r\n");
  const std::wstring ini = dir_ + L"\\a.ini";
  for (const wchar_t* link : {L".a.ini.zoruzi-abcdef", L".a.ini.zoruzi-abcdefg",
                              L".b.ini.zoruzi-abcdef", L"a.ini.zoruzi-abcdef"}) {
    ASSERT_NE(::CreateHardLinkW((dir_ + L"\\" + link).c_str(), ini.c_str(), nullptr), 0)
        << Narrow(link);
  }
  Write(L".a.ini.zoruzi-ghijkl", "a temporary file of its own\r\n");
  Replace(Path(L"a.ini"), ReplaceOptions{}, [](const ByteSink& sink) { Produce("new\r\n", sink); });
  EXPECT_EQ(Read(L"a.ini"), "new\r\n");
  std::vector<std::wstring> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L".a.ini.zoruzi-abcdefg", L".a.ini.zoruzi-ghijkl",
                                              L".b.ini.zoruzi-abcdef", L"a.ini",
                                              L"a.ini.zoruzi-abcdef"}));
  EXPECT_EQ(Read(L".a.ini.zoruzi-ghijkl"), "a temporary file of its own\r\n");
}

// The temporary file is named and hidden as on POSIX, where a leading dot
// keeps it out of listings and globs: seen from inside the write, it is
// ".a.ini.zoruzi-" and six letters, with the hidden attribute; the file that
// takes a.ini's place then has a.ini's attributes, not hidden.
TEST_F(WindowsFilesTest, TemporaryFileIsDotNamedAndHiddenWhileItIsWritten) {
  Write(L"a.ini", "old\r\n");
  std::vector<std::wstring> during;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  Replace(Path(L"a.ini"), ReplaceOptions{}, [&](const ByteSink& sink) {
    sink("new\r\n");
    for (const std::wstring& name : Names()) {
      if (name == L"a.ini") continue;
      during.push_back(name);
      attributes = ::GetFileAttributesW((dir_ + L"\\" + name).c_str());
    }
  });
  ASSERT_EQ(during.size(), 1u) << "one temporary file beside a.ini";
  EXPECT_EQ(during[0].rfind(L".a.ini.zoruzi-", 0), 0u) << Narrow(during[0]);
  EXPECT_EQ(during[0].size(), std::wstring(L".a.ini.zoruzi-abcdef").size()) << Narrow(during[0]);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "hidden while it is written";
  EXPECT_EQ(Read(L"a.ini"), "new\r\n");
  EXPECT_EQ(::GetFileAttributesW((dir_ + L"\\a.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
      << "the replaced file is not hidden";
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"a.ini"});
}

TEST(WindowsTemporaryNameTest, DotBeforeTheLastPartWhichIsCutToFit) {
  struct Case {
    const char* name;
    std::wstring beside;
    std::wstring prefix;  // of the temporary name, before its six letters
  };
  const std::wstring long_part(250, L'a');
  // A character outside the first plane (two UTF-16 units) where the cut falls.
  const std::wstring pair_at_cut = std::wstring(239, L'b') + L"\U0001F600" + L"c";
  const std::vector<Case> cases = {
      {"a full name", L"C:\\NET\\SYSTEM.INI", L"C:\\NET\\.SYSTEM.INI.zoruzi-"},
      {"forward slashes", L"C:/NET/SYSTEM.INI", L"C:/NET/.SYSTEM.INI.zoruzi-"},
      {"no directory", L"A.INI", L".A.INI.zoruzi-"},
      {"a final name", L"\\\\?\\C:\\A.INI", L"\\\\?\\C:\\.A.INI.zoruzi-"},
      {"a part of 250 units is cut to 240", L"D:\\" + long_part,
       L"D:\\." + long_part.substr(0, 240) + L".zoruzi-"},
      {"a surrogate pair is not split", L"D:\\" + pair_at_cut,
       L"D:\\." + std::wstring(239, L'b') + L".zoruzi-"},
  };
  for (const Case& c : cases) {
    std::uint32_t seed = 1;
    const std::wstring temp = TemporaryName(c.beside, seed);
    EXPECT_EQ(temp.substr(0, temp.size() - 6), c.prefix) << c.name;
    EXPECT_LE(temp.size() - temp.find_last_of(L"\\/") - 1, 255u) << c.name;
    for (const wchar_t letter : temp.substr(temp.size() - 6)) {
      EXPECT_TRUE(letter >= L'a' && letter <= L'z') << c.name;
    }
  }
}

// The access list of a file, as text (SDDL), or "" when it cannot be read.
std::wstring AccessListOf(const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"";
  }
  LPWSTR text = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
  std::wstring list = text != nullptr ? text : L"";
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return list;
}

// Where the file system has no hard links the backup is a copy, which must
// carry the file's access list (CopyFileW alone gives it the directory's)
// and hold its bytes. Wine keeps no access list of its own for a file (it
// shows one made from the Unix mode), so there only the copy is checked.
TEST_F(WindowsFilesTest, CopiedBackupCarriesTheAccessList) {
  Write(L"a.ini", "old\r\n");
  const std::wstring ini = dir_ + L"\\a.ini";
  // Read and write for the user alone, inherited from nothing.
  const std::wstring own = L"D:P(A;;FA;;;OW)(A;;FA;;;SY)";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(own.c_str(), SDDL_REVISION_1,
                                                                   &wanted, nullptr),
            0);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  std::wstring name = ini;
  ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  const std::wstring list = AccessListOf(ini);

  ASSERT_TRUE(CopyForBackup(ini, dir_ + L"\\a.ini~"));
  EXPECT_EQ(Read(L"a.ini~"), "old\r\n");
  EXPECT_FALSE(CopyForBackup(ini, dir_ + L"\\a.ini~")) << "a name taken is said, not replaced";
  if (list.rfind(L"D:P", 0) != 0) {
    std::cout << "no access list is kept here (wine keeps none): the copy's is not compared\n";
    return;
  }
  EXPECT_EQ(Narrow(AccessListOf(dir_ + L"\\a.ini~")), Narrow(list));
}

}  // namespace
}  // namespace zoruzi::host
