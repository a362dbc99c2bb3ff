/*
 * Checks opening, reading, locking and replacing an INI file on the real file system, in a scratch
 * directory made for each test. A test lays out a.ini with plain streams and links, goes through
 * InputFile::Open and, for a replacement, on to ReplaceFileContents, then looks at the result from
 * outside. Inodes tell a file switched in under the name from one written in place, and the
 * directory's listing shows anything left behind.
 */
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/errors.h"
#include "tests/support/record_lock.h"

namespace zoruzi::host {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so it needs a string of its own to change.
    std::string pattern = ::testing::TempDir() + "zoruzi-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The stream goes at the end of the statement, so the bytes are in the file before the caller
  // continues. An existing file is truncated and keeps its inode and mode.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as empty, so a missing one fails a comparison with expected
  // text.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  struct stat Stat(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::lstat(Path(name).c_str(), &st), 0) << name;
    return st;
  }
  // Sorted as ls sorts them, and with dot files, so a hidden temporary file would show too.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    std::unique_ptr<FILE, int (*)(FILE*)> ls(::popen(("ls -A '" + dir_ + "'").c_str(), "r"),
                                             ::pclose);
    char line[512];
    while (ls && std::fgets(line, sizeof line, ls.get()) != nullptr) {
      // fgets keeps the newline, which the -1 drops.
      names.emplace_back(line, std::strlen(line) - 1);
    }
    return names;
  }
  // Replaces a.ini with `text`, keeping a backup with `suffix`.
  void Replace(const std::string& text, const std::string& suffix) const {
    // The InputFile must outlive the replacement, as its locks go with its descriptor. A timeout
    // of 0 fails at once if another holds the lock.
    const InputFile file = InputFile::Open(Path("a.ini"), InputFile::Kind::kIniFile, 0);
    ReplaceFileContents(file, ReplaceOptions{suffix},
                        [&text](const ByteSink& sink) { sink(text); });
  }

  std::string dir_;
};

// A file of up to four pages is read into memory, a larger one mapped: both
// give the file's bytes, whole, on either side of that size. A copy read is
// the run's own, and no later write of the file changes it.
TEST_F(FilesTest, WholeFileHeldIsTheFilesBytesReadOrMapped) {
  struct Case {
    const char* name;
    std::size_t size;
    bool copy;  // read, not mapped
  };
  // Pages of 4096 bytes: 16384 is the last size read and 16385 the first mapped.
  const Case cases[] = {
      {"one byte", 1, true},
      {"four pages", 16 * 1024, true},
      {"a byte more than four pages", 16 * 1024 + 1, false},
      {"many pages", 300 * 1024, false},
  };
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    // 26 does not divide a page (4096 = 157 * 26 + 14), so the second page starts with 'o', not
    // 'a', and swapped pages would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    Write("a.ini", bytes);
    InputFile file = InputFile::Open(Path("a.ini"), InputFile::Kind::kIniFile, 0);
    const std::string_view held = file.MapWhole(std::size_t{1} << 20);
    EXPECT_EQ(std::string(held), bytes) << c.name;
    const InputFile moved = std::move(file);  // the bytes stay where they are
    EXPECT_EQ(std::string(held), bytes) << c.name << ", once the file was moved";
    EXPECT_NO_THROW(moved.ThrowIfMappingCutShort()) << c.name;
    // Asked of the copied sizes alone: a mapping may show a later write.
    if (c.copy) {
      std::string other = bytes;
      other[0] = '#';
      const int fd = ::open(Path("a.ini").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0) << c.name;
      EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()))
          << c.name;
      ::close(fd);
      EXPECT_EQ(std::string(held), bytes) << c.name << ": a copy, the file written since";
    }
  }
}

TEST_F(FilesTest, BackupOfAReplacedFileIsALinkToTheFileRead) {
  Write("a.ini", "old\r\n");
  ::chmod(Path("a.ini").c_str(), 0640);
  Write("a.ini.bak", "older\r\n");
  // Taken first, because afterwards a.ini names another inode and this one is found under the
  // backup's name.
  const struct stat before = Stat("a.ini");
  Replace("new\r\n", ".bak");
  EXPECT_EQ(Read("a.ini"), "new\r\n");
  EXPECT_EQ(Read("a.ini.bak"), "old\r\n") << "an older backup is replaced";
  const struct stat backup = Stat("a.ini.bak");
  EXPECT_EQ(backup.st_ino, before.st_ino) << "the backup is the file read, not a copy";
  EXPECT_EQ(backup.st_mode, before.st_mode);
  EXPECT_EQ(Stat("a.ini").st_mode, before.st_mode);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "a.ini.bak"}));
}

TEST_F(FilesTest, BackupOfAFileWrittenInPlaceIsACopy) {
  Write("a.ini", "old\r\n");
  ::chmod(Path("a.ini").c_str(), 0604);
  // The second link is what has the file written in place. RefusePlantedLink lets it pass because
  // mkdtemp's directory has mode 0700 and the same owner as the file.
  ASSERT_EQ(::link(Path("a.ini").c_str(), Path("b.ini").c_str()), 0);
  const struct stat before = Stat("a.ini");
  Replace("new, and longer\r\n", "~");
  EXPECT_EQ(Read("a.ini"), "new, and longer\r\n");
  EXPECT_EQ(Read("b.ini"), "new, and longer\r\n") << "written in place: the other link too";
  EXPECT_EQ(Stat("a.ini").st_ino, before.st_ino);
  EXPECT_EQ(Read("a.ini~"), "old\r\n");
  const struct stat backup = Stat("a.ini~");
  EXPECT_NE(backup.st_ino, before.st_ino) << "a link would have been overwritten too";
  EXPECT_EQ(backup.st_mode, before.st_mode);
  EXPECT_EQ(backup.st_uid, before.st_uid);
  EXPECT_EQ(backup.st_gid, before.st_gid);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.ini", "a.ini~", "b.ini"}));
}

TEST_F(FilesTest, BackupThatCannotBeMadeFailsBeforeAnythingIsWritten) {
  for (const bool linked : {false, true}) {
    const std::string name = linked ? "written in place" : "replaced";
    Write("a.ini", "old\r\n");
    if (linked) {
      ASSERT_EQ(::link(Path("a.ini").c_str(), Path("b.ini").c_str()), 0);
    }
    // A directory under the backup's name cannot be replaced by a file, and the file put in it
    // keeps it from being removed as empty.
    ASSERT_EQ(::mkdir(Path("a.ini.bak").c_str(), 0755), 0);
    Write("a.ini.bak/keep", "x");
    const std::vector<std::string> names = Names();
    try {
      Replace("new\r\n", ".bak");
      ADD_FAILURE() << name << ": no failure";
    } catch (const RunTimeError& error) {
      EXPECT_NE(error.Number, 0) << name;
    }
    EXPECT_EQ(Read("a.ini"), "old\r\n") << name;
    EXPECT_EQ(Names(), names) << name << ": nothing added or left behind";
    // The second round needs an empty directory: its mkdir would fail on the a.ini.bak left here.
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'/*").c_str()), 0);
  }
}

TEST_F(FilesTest, LockHeldTooLongGivesUpWith70) {
  Write("a.ini", "old\r\n");
  // Held until every timed run is over, however long they took.
  zoruzi::testing::HeldLock holder = zoruzi::testing::HoldRecordLock(Path("a.ini"));
  // Without a holder each open below would succeed and the timings mean nothing.
  ASSERT_GT(holder.pid, 0);
  for (const int timeout : {0, 1, 2}) {
    const auto started = std::chrono::steady_clock::now();
    try {
      (void)InputFile::Open(Path("a.ini"), InputFile::Kind::kIniFile, timeout);
      ADD_FAILURE() << "timeout " << timeout << ": the lock was taken";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number, 70) << "timeout " << timeout;
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(timeout)) << "timeout " << timeout;
    // The margin is under a second, so a wait one second too long fails: a timeout of 1 must end
    // between 1.0 and 1.9 seconds.
    EXPECT_LT(waited, std::chrono::seconds(timeout) + std::chrono::milliseconds(900))
        << "timeout " << timeout;
  }
  zoruzi::testing::Release(holder);
  EXPECT_NO_THROW((void)InputFile::Open(Path("a.ini"), InputFile::Kind::kIniFile, 0))
      << "free once the holder is gone";
  EXPECT_EQ(Read("a.ini"), "old\r\n");
}

}  // namespace
}  // namespace zoruzi::host
