// What the key-level verbs require of a file's bytes before they read it as
// text: no NUL anywhere.
#ifndef ZORUZI_FILES_NUL_CHECK_H_
#define ZORUZI_FILES_NUL_CHECK_H_

#include <cstdint>
#include <string_view>

#include "files/loader.h"

namespace zoruzi {

// Looks for a file's first NUL character in its bytes, fed from the start
// in chunks of any size: a zero byte, or in a UTF-16 file (by its mark, which
// the first chunk must hold whole, as it does unless the file is shorter) a
// code unit of two zero bytes, which may span two chunks.
class NulScan {
 public:
  // Returns the offset of the NUL in the file once found, else -1.
  std::int64_t Feed(std::string_view chunk);

 private:
  std::uint64_t at_ = 0;  // the offset of the next chunk in the file
  bool utf16_ = false;
  char unit_first_ = 1;  // UTF-16: the first byte of the unit being read
};

// Throws RunTimeError 5 (its FileName empty, for the caller to fill) naming
// the offset of the first NUL character of the file whose bytes are `bytes`,
// or which `read` gives from its start.
void RefuseNul(std::string_view bytes);
void RefuseNul(const ChunkReader& read);

}  // namespace zoruzi

#endif  // ZORUZI_FILES_NUL_CHECK_H_
