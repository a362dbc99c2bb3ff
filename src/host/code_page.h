// The code page in which this host's programs read a text file that has no
// byte-order mark, for the names typed on the command line to be compared
// with such a file's bytes and written in them.
#ifndef ZORUZI_HOST_CODE_PAGE_H_
#define ZORUZI_HOST_CODE_PAGE_H_

#include <optional>
#include <string>
#include <string_view>

namespace zoruzi::host {

// `utf8`, a text typed on the command line, as the bytes a file without a
// mark holds it in. On Windows that is the machine's ANSI code page (the
// system's, which programs without a UTF-8 manifest read such files in, the
// profile API among them, whatever code page this process runs in); the
// bytes are `utf8` itself when that code page is UTF-8. Elsewhere the
// bytes are `utf8` unchanged. std::nullopt when the code page has no
// character for one of the text's; a character is never given as a
// look-alike ("best fit").
std::optional<std::string> InFileCodePage(std::string_view utf8);

// The code page InFileCodePage writes in, named for a reason given to the
// user: "the ANSI code page 1252".
std::string FileCodePageName();

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_CODE_PAGE_H_
