// The INI file's new contents put in place, and the question asked before:
// may the file be written. Opening and reading a file (and its lock) are
// host/files.h, which includes this header; this contract takes the file
// open and locked, and never decides what the new bytes are. Every failure
// is thrown as a RunTimeError carrying the program's error number.
#ifndef ZORUZI_HOST_WRITE_BACK_H_
#define ZORUZI_HOST_WRITE_BACK_H_

#include <functional>
#include <string>
#include <string_view>

namespace zoruzi::host {

class InputFile;

// Receives the bytes of the new contents, in order. The bytes handed over
// must stay valid until the producer returns: they are gathered, not copied.
// They may be the replaced file's own bytes, mapped (InputFile::MapWhole):
// whatever truncates or writes that file in place must copy them first.
using ByteSink = std::function<void(std::string_view)>;
using Producer = std::function<void(const ByteSink&)>;

struct ReplaceOptions {
  std::string BackupSuffix;  // empty: no backup
  // The bytes of one empty line in the file's own line end and encoding
  // (such as "\r\n", or "\n\0" for UTF-16 LE), and of the shortest empty
  // line that leaves the file read as before (one unit: "\r" under the DOS
  // rules, else "\n"). A shrinking write in place covers the former tail
  // with them (see ReplaceFileContents). Empty: no filler.
  std::string BlankLine{};
  std::string ShortBlankLine{};
};

// Replaces the contents of the INI file `file` (opened with Kind::kIniFile,
// still locked) with the bytes that `produce` hands to its sink; `produce`
// may be called more than once and must hand over the same bytes each time.
// On any failure the file keeps its former bytes and RunTimeError is thrown
// (61 for a full disk or the file-size limit).
//
// POSIX: only now is the file opened for writing (it must be the file
// read) and write-locked, the read lock let go first; the wait counts
// toward the run's lock timeout. The file written is the one that was read:
// its name is not looked up again, and right before the switch the name
// must still name the file read, as a regular file, or nothing is written
// and the run fails with 70 (a notice on standard error says why). Should a
// program that ignores the lock have written the file since it was read
// (its size or modification time moved), nothing is written and the run
// fails with 75: this is looked at once the write lock is had, right before
// the switch and right after it (the exchange is then undone), and right
// before an overwrite in place. A file of the file's owner or this user
// that another program renamed over the name right after the switch stays
// there: only the temporary name (the former file) is removed, and the run
// fails with 70. The new text goes to a temporary
// file beside it (a hidden name, ".NAME.zoruzi-XXXXXX"), which takes the
// file's mode, owner and group, every extended attribute (the access ACL
// among them) and its file flags; it is flushed and switched with the file's
// name in one step, and the directory flushed after. Where the temporary
// file cannot carry all of that (another user's file, an attribute this user
// may not set), where the file has other hard links, where the directory
// takes no new file or no rename, or where the name is a mount point (a
// bind-mounted file), the file is written where it stands instead: the room
// is reserved first without growing the file, so a full disk or the
// file-size limit is met before any old byte is overwritten, and any failure
// seen during the write puts the former bytes back. Memory there: the new
// text and the former bytes it overwrites, and of those past its end up to
// 16 MiB; a longer tail is cut only once the new text is flushed. A text
// that shrinks goes out, in the same write as its last bytes, followed by
// empty lines (BlankLine, then ShortBlankLine for what is left) over the
// whole former tail, and the file is cut only then: a kill before the cut
// leaves the new text and empty lines, never the former tail. There is no
// filler where it would take room the file does not have (a tail with
// holes), where the tail is over 16 MiB, or where the two lines cannot
// cover it exactly; memory there: as much again as the tail. Either way the file keeps its identity (inode and
// links, or all that the temporary file carried). Every signal that would
// end the process waits while a temporary file exists or the file is being
// overwritten; a temporary file that cannot be removed is named on standard
// error.
//
// Windows: the file (found by its name, links followed) is written as a
// temporary file beside it (its name begins with the file's own name),
// flushed, given its access list, owner where permitted, attributes and
// creation time, and moved over it (75 for the read-only attribute); only
// when no temporary file may be created in the directory is it overwritten
// in place. As on POSIX, the name must still hold the file read (else 70)
// and the file must not have been written since it was read (its size and
// last-write time; else 75): this is looked at before anything is made,
// before each try of the move, and, in place, once the file is open for
// writing (no other program may write it then). Ctrl-C, Ctrl-Break and
// the closing of the console are held back while a temporary file exists.
//
// With a backup suffix, the former bytes stay as the file's name followed by
// the suffix (POSIX: a hard link to the file read where that can be made and
// the file is replaced, else a flushed copy, holes kept, with its owner, its
// extended attributes and ACL and its mode, or owner-only where any
// attribute cannot be carried; the directory is flushed after). A failure
// to make the backup fails the run before the file is changed; an older
// backup waits aside until the new text is in place, and takes its name
// back if the run fails. POSIX
// refuses the backup (75) before anything is made in an append-only
// directory, and, where a link owned by another user led to the file,
// wherever that user could not make it.
void ReplaceFileContents(const InputFile& file, const ReplaceOptions& options,
                         const Producer& produce);

// Asks, changing nothing (POSIX: opening nothing for writing), whether the INI
// file `file` may be written, as ReplaceFileContents asks before it writes:
// for a run that only shows what it would do. Throws RunTimeError as
// ReplaceFileContents would (75 for a read-only file, an append-only or
// immutable one, 70 on a read-only file system). POSIX: with a backup
// suffix, also whether the backup may be made (75 for an append-only
// directory, a directory under the backup's name, a directory this user may
// not write), with the reason the real run gives. `dry`: for a run that will
// not write; the write-back itself leaves to its open for writing what that
// open finds out anyway (POSIX: an append-only or immutable file).
void CheckWritable(const InputFile& file, const ReplaceOptions& options, bool dry = true);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WRITE_BACK_H_
