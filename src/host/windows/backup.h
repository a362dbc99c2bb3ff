// The backup of the INI file's former bytes (`-b`). Internal to
// src/host/windows. A backup never changes the INI file: it is made, or the
// run fails, before the new text is moved in.
#ifndef ZORUZI_HOST_WINDOWS_BACKUP_H_
#define ZORUZI_HOST_WINDOWS_BACKUP_H_

#include <windows.h>

#include <cstdint>
#include <string>

namespace zoruzi::host {

// The backup `backup` of the file `target`, made before the new text is
// moved in, and settled after. It is a second name for the file itself (a
// hard link), made under a temporary name and moved into place in one step:
// once the new text has replaced the file, the link is all that is left of
// the former one, so it holds exactly the former bytes and cost no copy.
// Where the file system has no hard links (FAT), a copy flushed to disk is
// moved into place instead. An older backup waits under a temporary name of
// its own (a second link to it, so that the backup's name is never empty;
// moved there where no link can be made) until the new text is in place
// (Settle), and takes its name back if the run fails before: a failed run
// leaves an older backup as it was, and none where there was none. A run
// ended by force after the new backup took its name leaves it holding the
// former bytes.
class PendingBackup {
 public:
  // `shown`: the directory of the INI file's name as typed (with its last
  // separator, or empty), for the names said on standard error; `path`:
  // that name itself.
  PendingBackup(std::wstring target, std::wstring backup, std::string path, std::string shown);
  ~PendingBackup();
  PendingBackup(const PendingBackup&) = delete;
  PendingBackup& operator=(const PendingBackup&) = delete;

  // Makes the backup and gives it its name. Throws RunTimeError when it
  // cannot, the older backup and the directory as they were.
  void Make();

  // The new text is in place: the older backup goes, before anything that
  // may still fail, so that no failure gives it its name back over the old
  // text's. Returns 0, or the error that kept it, under `aside` (its name
  // as the user would write it) then.
  [[nodiscard]] DWORD Settle(std::string& aside);

 private:
  // Sets the older backup, if any, aside (a link, else a move). Throws
  // when it cannot, nothing changed.
  void SetAside();
  std::string Shown(const std::wstring& name) const;

  std::wstring target_;
  std::wstring backup_;
  std::string path_;
  std::string shown_;
  std::wstring aside_;        // the older backup's temporary name, or empty
  bool placed_ = false;       // the new backup took the name, unsettled
  std::uint64_t placed_index_ = 0;  // the file that took it
};

// The backup where the file system has no hard links: a copy of `target`
// made at `temp` (which must not exist), with the file's access list (and
// owner and group where this user may set them), flushed to the disk.
// Returns false when `temp` was taken meanwhile; throws RunTimeError,
// removing the copy, when it cannot be made.
bool CopyForBackup(const std::wstring& target, const std::wstring& temp);

// Removes the hard links to the file `target` (the file `index` on the
// volume `volume`) that a run ended by force left under its temporary
// names, beside it, while it made its backup. Called under the lock, when
// no run is making one; a name that cannot be removed stays.
void RemoveLeftoverLinks(const std::wstring& target, std::uint64_t volume, std::uint64_t index);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_BACKUP_H_
