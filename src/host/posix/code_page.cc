#include "host/code_page.h"

namespace zoruzi::host {

// A POSIX program reads a file's bytes as they are, in no code page of the
// system's: the typed bytes are the file's.
std::optional<std::string> InFileCodePage(std::string_view utf8) { return std::string(utf8); }

std::string FileCodePageName() { return "the bytes typed"; }

}  // namespace zoruzi::host
