// The store that holds the texts of the loaded INI lines for a whole run.
#ifndef ZORUZI_STATE_TEXT_STORE_H_
#define ZORUZI_STATE_TEXT_STORE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "host/memory.h"

namespace zoruzi {

// The most bytes one stored text may hold. A longer line, as read or after
// its environment reference is replaced, ends the run with error 14.
inline constexpr std::size_t kMaxTextLength = 32767;

// Holds texts one after another in large blocks. A stored text never moves
// and is never freed before the store goes, so views of it stay valid for
// the whole run. Blocks grow from 64 KiB to 4 MiB, so a small file costs
// little and a large one few blocks.
//
// Built for the sanitizers (ZORUZI_SANITIZE), every text gets a heap block
// of its own and of its exact size instead: a read past the end of a text
// inside a shared block would go unseen.
class TextStore {
 public:
  // Copies `text` into the store and returns the stored copy. Throws
  // std::bad_alloc when no block can be had.
  std::string_view Store(std::string_view text) {
    if (text.empty()) return {};
#ifdef ZORUZI_SANITIZE
    auto& own = own_blocks_.emplace_back(new char[text.size()]);
    std::memcpy(own.get(), text.data(), text.size());
    return {own.get(), text.size()};
#else
    if (blocks_.empty() || blocks_.back().size() - used_ < text.size()) {
      // A text longer than the next block (bytes as read, padded with
      // NULs) gets a block of its own size.
      const std::size_t size = std::max(
          text.size(),
          blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size() * 2, kLargestBlock));
      blocks_.push_back(host::MappedBlock::Allocate(size));
      used_ = 0;
    }
    char* const at = blocks_.back().data() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
#endif
  }

  // Keeps the two views for as long as the store, and returns where they
  // lie, one after the other (the texts they view must stay put as well).
  const std::string_view* KeepPair(std::string_view first, std::string_view second) {
    return pairs_.emplace_back(std::array<std::string_view, 2>{first, second}).data();
  }

  // Returns a view of `text`, which already stays put for the run (the
  // mapped INI file): the text itself, or a copy under the sanitizers, which
  // see a read past the end of a text only in a block of its own.
  std::string_view Keep(std::string_view text) {
#ifdef ZORUZI_SANITIZE
    return Store(text);
#else
    return text;
#endif
  }

 private:
  static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
  static constexpr std::size_t kLargestBlock = std::size_t{4} << 20;
  static_assert(kFirstBlock >= kMaxTextLength);
  std::deque<std::array<std::string_view, 2>> pairs_;
#ifdef ZORUZI_SANITIZE
  std::vector<std::unique_ptr<char[]>> own_blocks_;
#else
  std::vector<host::MappedBlock> blocks_;
  std::size_t used_ = 0;
#endif
};

}  // namespace zoruzi

#endif  // ZORUZI_STATE_TEXT_STORE_H_
