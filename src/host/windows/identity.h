// What the INI file is besides its bytes (access list, owner, group,
// attributes, creation time), carried to the temporary file that replaces
// it. Internal to src/host/windows. Identity is only read and set here:
// whether and how the file is replaced is the write-back's decision.
#ifndef ZORUZI_HOST_WINDOWS_IDENTITY_H_
#define ZORUZI_HOST_WINDOWS_IDENTITY_H_

#include <windows.h>

#include <string>

namespace zoruzi::host {

// The attributes the new text takes over from the file it replaces. (A
// read-only file is refused before.)
inline constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the temporary file what the INI file has besides its bytes, as the
// mode and owner are kept on POSIX: its access list (failing the run when
// that cannot be done, or the new file would be open to whoever the
// directory lets in), its owner and group where this user may set them, its
// attributes and its creation time. A file system without access lists
// (FAT) has none to give.
void TakeOverMetadata(const std::wstring& target, const std::wstring& temp,
                      const BY_HANDLE_FILE_INFORMATION& original, HANDLE file);

// The security part of TakeOverMetadata, for any new file made from
// `target` (the replacement, a copied backup): the access list, failing
// when it cannot be given, and the owner and group where this user may set
// them.
void TakeOverSecurity(const std::wstring& target, const std::wstring& temp);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_IDENTITY_H_
