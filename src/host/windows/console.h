// Standard output and standard error when they are a console window. A
// console shows the bytes written to it in its code page (850, 1252, ...),
// not as UTF-8, so a name such as C:\Données\RÉGLAGES.INI would come out
// garbled; text for a console goes through WriteConsoleW instead, as
// UTF-16. A file, a pipe or NUL still receives the program's UTF-8 bytes
// unchanged. Used by the Windows host only.
#ifndef ZORUZI_HOST_WINDOWS_CONSOLE_H_
#define ZORUZI_HOST_WINDOWS_CONSOLE_H_

#include <windows.h>

#include <streambuf>
#include <string>
#include <string_view>

namespace zoruzi::host {

// True when `handle` is a console's screen buffer (the console takes a
// mode for it); false for a file, a pipe, a device such as NUL, or no
// handle at all.
bool IsConsole(HANDLE handle);

// UTF-8 to UTF-16 for text that arrives in pieces cut anywhere: the bytes
// of a character cut between two pieces are held back until the rest of
// it arrives. What is not UTF-8 becomes U+FFFD, as with Widen.
class Utf8Decoder {
 public:
  // The UTF-16 of `bytes` after what was held back, less a character that
  // is not complete yet at the end.
  std::wstring Decode(std::string_view bytes);
  // What is still held back (an unfinished character: U+FFFD), emptied.
  std::wstring Finish();

 private:
  std::string pending_;
};

// A stream buffer that writes to the console `console` through
// WriteConsoleW. It keeps what it is given until a flush (or its buffer is
// full); a write the console refuses fails the stream, as a failed write to
// a pipe does. The handle is not closed.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console);
  ~ConsoleBuffer() override;
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Flush(bool finish);

  HANDLE console_;
  Utf8Decoder decoder_;
  char buffer_[4096];
};

// Writes `text` to the console `console` as UTF-16, in pieces the console
// takes whole. Returns false when the console refuses it.
bool WriteConsoleText(HANDLE console, std::wstring_view text);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_WINDOWS_CONSOLE_H_
