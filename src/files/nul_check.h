// What the key-level verbs require of a file's bytes before they read it as
// text: no NUL anywhere.
#ifndef ZORUZI_FILES_NUL_CHECK_H_
#define ZORUZI_FILES_NUL_CHECK_H_

#include <cstdint>
#include <string_view>

#include "files/loader.h"

namespace zoruzi {

// Hands out `bytes`, which must outlast the reader, in chunks from the start.
ChunkReader ReaderOfBytes(std::string_view bytes);

// The offset in a file's bytes, read through `read` from its start, of its
// first NUL character: a zero byte, or in a UTF-16 file (by its mark) a code
// unit of two zero bytes at an even distance from the mark; -1 for none.
std::int64_t FirstNulOffset(const ChunkReader& read);

// Throws RunTimeError 5 (its FileName empty, for the caller to fill) naming
// the offset of the first NUL character of the file `read` gives.
void RefuseNul(const ChunkReader& read);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_NUL_CHECK_H_
