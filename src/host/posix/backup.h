// The backup of the INI file's former bytes (`-b`): a hard link to the file
// read where the file is replaced, else a flushed copy. Internal to
// src/host/posix. A backup never changes the INI file: it is made, or the
// run fails, before the file's name is given the new text, and takes its own
// name only after.
#ifndef ZORUZI_HOST_POSIX_BACKUP_H_
#define ZORUZI_HOST_POSIX_BACKUP_H_

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/errors.h"
#include "host/posix/identity.h"
#include "host/posix/open_file.h"
#include "host/posix/temporary_file.h"

namespace zoruzi::host {

// Runs `make`, which makes the backup `backup`: a failure says so, naming
// the backup as the user would write it.
template <typename Make>
void MakingBackup(const Target& file, const std::string& backup, Make&& make) {
  try {
    make();
  } catch (RunTimeError& error) {
    // Beside the name as typed, unless a link led elsewhere.
    const std::size_t slash = file.path.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string shown = file.path.compare(base, std::string::npos, file.name) == 0
                                  ? file.path.substr(0, base) + backup
                                  : file.directory + "/" + backup;
    error.Cause = "the backup " + shown + " cannot be made: " +
                  (error.Cause.empty() ? std::string(DefaultCause(error.Number)) : error.Cause);
    throw;
  }
}

// The backup, made under a temporary name beside the file (".NAME.zoruzi-
// XXXXXX") before the file is changed, then given its name by an exchange
// with an older backup, which waits under the temporary name until the new
// text is in place (Settle) and takes its name back if the run fails. So a
// failed run leaves an older backup as it was (and none where there was
// none), and a run killed at any
// point after the backup took its name leaves it holding the former bytes.
// Where the file system cannot exchange names, the older backup is
// replaced when the new one takes its name.
class PendingBackup {
 public:
  PendingBackup(const Target& file, std::string backup);
  ~PendingBackup();
  PendingBackup(const PendingBackup&) = delete;
  PendingBackup& operator=(const PendingBackup&) = delete;

  // Makes it a hard link to the file read, so it costs no copy: the
  // replacement gives the name a new file and leaves the old one to the
  // backup. Returns false where no link can be made (a file system without
  // hard links, a file this user may not link, a mount point).
  bool Link();

  // Makes it a flushed copy of the file's bytes, holes kept, with its owner
  // and group (as far as this user may set them), its extended attributes
  // (the ACL among them) and its mode; a copy that cannot carry every
  // attribute is made readable by its owner alone, so that it grants no one
  // what the file does not.
  void Copy(const Identity& identity);

  // Gives the link or copy the backup's name (the caller flushes the
  // directory). Returns 0, or the errno that refused it (EISDIR for a
  // directory under the backup's name); nothing has changed then.
  [[nodiscard]] int Place();

  // The new text is in place: the older backup goes, before anything that
  // may still fail, so that no failure gives it its name back over the old
  // text's. Returns 0, or the errno that kept it, under `aside` (the
  // directory's path and its temporary name) then.
  [[nodiscard]] int Settle(std::string& aside);

  bool linked() const { return linked_; }

 private:
  const Target& file_;
  std::string backup_;
  TemporaryFile temporary_;
  bool linked_ = false;
  bool exchanged_ = false;  // the temporary name holds the older backup
  bool fresh_ = false;      // it took a name no backup had
  struct stat placed_ {};   // what took the backup's name
};

// Fails (75) before anything is made where the backup may not be made: in
// an append-only directory (a copy made there could be neither renamed nor
// removed), and, where links owned by other users (`owners`) led to the
// file, wherever one of them could not make it: the run would create or
// replace a file that user could not. A directory the user owns or all may
// write is such a place, and in a sticky one the user does not own, only
// over a backup the user owns. (One the user may write through a group or
// an ACL is refused too: the user's groups are not known here.)
void CheckBackupPlace(const Target& file, const std::vector<unsigned>& owners,
                      const std::string& backup);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_POSIX_BACKUP_H_
