// Finding the INI file by its name: the name's length checked, the file
// opened for reading, its final name (links followed) and the failures of
// opening it. Internal to src/host/windows. Nothing here locks or writes the
// file.
#ifndef ZORUZI_HOST_WINDOWS_RESOLVE_H_
#define ZORUZI_HOST_WINDOWS_RESOLVE_H_

#include <windows.h>

#include <string>

#include "host/errors.h"

namespace zoruzi::host {

// Windows file systems take at most 255 UTF-16 units in one part of a name
// and 32,767 in a whole one; a longer name is refused here, as POSIX refuses
// it with ENAMETOOLONG, rather than reported as missing.
bool NameTooLong(const std::wstring& name);

// Opens the file for reading, sharing it with every other use.
HANDLE OpenForReading(const std::wstring& wide);

// A file that cannot be opened for reading: tell a missing file (53, with
// its name) from a missing directory on the way to it (76). Windows drops
// the spaces and dots that end a name, so a name of spaces alone comes back
// as a path not found although its directory is there: the file is what is
// missing then.
[[noreturn]] void FailOpenForReading(DWORD error, const std::string& path,
                                     const std::wstring& wide);

// The name Windows gives the open file: absolute, long names, links followed,
// with a "\\?\" prefix that lifts the length limit of other names.
std::wstring FinalNameOf(HANDLE file, FileOp op);

// The INI file must be a file on a disk: not a directory (which cannot be
// opened this way anyway), a device such as NUL or CON, or a pipe.
void RequireDiskFile(HANDLE file);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_RESOLVE_H_
