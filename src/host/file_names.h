// The name checks made before a file is opened.
#ifndef ZORUZI_HOST_FILE_NAMES_H_
#define ZORUZI_HOST_FILE_NAMES_H_

#include <string>
#include <string_view>

namespace zoruzi::host {

// Returns 52 for an empty name, 64 for a bad one, 0 for a name that may be
// handed to the file system. A name is bad when it holds a wildcard ("*",
// "?"), a control byte, or one of " + , : ; < = > [ ] | anywhere (a drive
// prefix such as "C:" at the start excepted), or when a part of its path
// (between "/" or "\" separators) holds ".." without being ".." itself.
// When `cause` is given and the name is refused, it is set to what is wrong
// with it, in plain words.
int FileNameError(std::string_view name, std::string* cause = nullptr);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_FILE_NAMES_H_
