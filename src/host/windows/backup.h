// The backup of the INI file's former bytes (`-b`). Internal to
// src/host/windows. A backup never changes the INI file: it is made, or the
// run fails, before the new text is moved in.
#ifndef ZORUZI_HOST_WINDOWS_BACKUP_H_
#define ZORUZI_HOST_WINDOWS_BACKUP_H_

#include <string>

namespace zoruzi::host {

// Keeps the former bytes under the name `backup`, made as safely as the new
// text: a second name for the file itself (a hard link), made under a
// temporary name and moved into place in one step. Once the new text has
// replaced the file, the link is all that is left of the former one, so it
// holds exactly the former bytes and cost no copy. Where the file system
// has no hard links (FAT), a copy flushed to disk is moved into place
// instead. Throws RunTimeError, removing what it made, when it cannot.
void MakeBackup(const std::wstring& target, const std::wstring& backup);

// The backup where the file system has no hard links: a copy of `target`
// made at `temp` (which must not exist), with the file's access list (and
// owner and group where this user may set them), flushed to the disk.
// Returns false when `temp` was taken meanwhile; throws RunTimeError,
// removing the copy, when it cannot be made.
bool CopyForBackup(const std::wstring& target, const std::wstring& temp);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_BACKUP_H_
