// The new file beside the INI file, under a hidden temporary name, and the
// writing of the new text into a descriptor. Internal to src/host/posix.
// It writes whatever bytes it is handed, in order, and flushes on request:
// it decides neither the bytes nor whether the file is replaced or written
// in place.
#ifndef ZORUZI_HOST_POSIX_TEMPORARY_FILE_H_
#define ZORUZI_HOST_POSIX_TEMPORARY_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/write_back.h"

namespace zoruzi::host {

// Writes the bytes `produce` hands over to `fd`, gathered (see GatherWriter
// in temporary_file.cc): at its position, or from `offset` on when it is
// given. Throws RunTimeError when a write fails.
void WriteAll(int fd, const Producer& produce, off_t offset = -1);

// Flushes `fd` to the disk; throws RunTimeError (kSync) when it fails.
void Sync(int fd);

// Flushes the directory `dir_fd` after a rename in it. Returns 0, or the
// errno of the open or the flush that failed; a directory this user may not
// open for reading, or a file system that flushes no directory, counts as
// flushed (there is nothing more this user could do).
[[nodiscard]] int SyncDirectory(int dir_fd);

// Whether `candidate` is a temporary name this program makes beside `name`
// (".NAME.zoruzi-XXXXXX", NAME cut as TemporaryFile cuts it).
bool IsTemporaryNameOf(std::string_view candidate, std::string_view name);

// The names in the directory `dir_fd` that are temporary names beside `name`
// and hard links to the file `held`: what a run killed while it made its
// backup's link leaves.
std::vector<std::string> LeftoverLinks(int dir_fd, std::string_view name,
                                       const struct stat& held);

// A new file in the INI file's directory, under a temporary name; removed
// when it goes out of scope unless it was kept (renamed into place). One that
// cannot be removed is named on standard error.
class TemporaryFile {
 public:
  TemporaryFile(int dir_fd, std::string directory)
      : dir_fd_(dir_fd), directory_(std::move(directory)) {}
  ~TemporaryFile() { Remove(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file beside `beside`, open for reading and writing and
  // private to this user until its mode is set. Returns false, with errno,
  // when it cannot be created.
  bool Create(const std::string& beside);

  // Makes `name` a new name of the file named `existing`; returns false,
  // with errno, when the link cannot be made.
  bool Link(const std::string& existing);

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Closes the file, reporting a failed close (the last chance for a
  // network file system to report a failed write).
  void Close();

  // The name now belongs to the file in place: nothing to remove.
  void Keep();

  void Remove();

  // Removes the file now; returns 0, or the errno of the removal that failed
  // (the file then stays, no longer this object's, for the caller to report).
  int TryRemove();

 private:
  int dir_fd_;
  std::string directory_;
  int fd_ = -1;
  std::string name_;
};

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_TEMPORARY_FILE_H_
