// The new file beside the INI file, under a temporary name, and the
// writing of the new text into a handle. Internal to src/host/windows. It
// writes whatever bytes it is handed, in order, and flushes them: it
// decides neither the bytes nor how the file is replaced.
#ifndef ZORUZI_HOST_WINDOWS_TEMPORARY_FILE_H_
#define ZORUZI_HOST_WINDOWS_TEMPORARY_FILE_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/write_back.h"

namespace zoruzi::host {

// A name beside `name` for a file being made, as on POSIX: a dot, the last
// part of `name` (cut to fit within 255 units), ".zoruzi-" and six letters:
// "C:\NET\.SYSTEM.INI.zoruzi-abcdef". Taken only where it does not exist
// yet, so no other file is ever overwritten.
std::wstring TemporaryName(const std::wstring& name, std::uint32_t& seed);

// Whether `candidate`, a name in a directory, is one TemporaryName makes
// beside the name whose last part is `name`.
bool IsTemporaryNameOf(std::wstring_view candidate, std::wstring_view name);

// A seed for TemporaryName, differing between processes and runs.
std::uint32_t Seed();

// Whether `error` says the name is taken.
bool NameTaken(DWORD error);

// Creates the temporary file beside `target` (CREATE_NEW), hidden.
HANDLE CreateTemporary(const std::wstring& target, std::wstring& temp);

// Writes the bytes `produce` hands over to `file` and flushes it to the
// disk. Throws RunTimeError when a write or the flush fails.
void WriteAndFlush(HANDLE file, const std::function<void(const ByteSink&)>& produce);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_TEMPORARY_FILE_H_
