// The storage of the INI line table: numbered slots that an insertion moves
// one slot on without moving the whole table, and beside the entries the key
// each one is filed under, so that the first entry filed under a key is found
// without a scan of the table.
#ifndef ZORUZI_STATE_LINE_TABLE_H_
#define ZORUZI_STATE_LINE_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <type_traits>
#include <utility>
#include <vector>

#include "state/block_memory.h"

namespace zoruzi {

// The key of an entry that is filed under none.
inline constexpr int kNoKey = -1;

// Numbers by place 0 to Size() - 1, each changed, and the sum of those
// before a place found, in steps that grow with the log of their count (a
// Fenwick tree).
class PrefixSums {
 public:
  std::size_t Size() const { return tree_.size() - 1; }
  // Makes the numbers those of `value_at` places 0 to `count` - 1.
  template <typename ValueAt>
  void Assign(std::size_t count, ValueAt&& value_at) {
    tree_.assign(count + 1, 0);
    for (std::size_t i = 1; i <= count; ++i) {
      tree_[i] += value_at(i - 1);
      const std::size_t up = i + Low(i);
      if (up <= count) tree_[up] += tree_[i];
    }
  }
  void Append(std::int64_t value) {
    const std::size_t i = tree_.size();
    tree_.push_back(value + Before(i - 1) - Before(i - Low(i)));
  }
  void Add(std::size_t place, std::int64_t delta) {
    for (std::size_t i = place + 1; i < tree_.size(); i += Low(i)) tree_[i] += delta;
  }
  // The sum of places 0 to `place` - 1.
  std::int64_t Before(std::size_t place) const {
    std::int64_t sum = 0;
    for (std::size_t i = place; i > 0; i -= Low(i)) sum += tree_[i];
    return sum;
  }
  // The last place p whose sum before it is at most `target` (numbers not
  // negative), and that sum.
  std::pair<std::size_t, std::int64_t> Find(std::int64_t target) const {
    std::size_t place = 0;
    std::int64_t sum = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (place + step < tree_.size() && sum + tree_[place + step] <= target) {
        place += step;
        sum += tree_[place];
      }
    }
    return {place, sum};
  }

 private:
  static std::size_t Low(std::size_t i) { return i & (~i + 1); }
  std::vector<std::int64_t> tree_{0};  // by place + 1
};

// Slots 0 to size() - 1, each holding an Entry and a key (kNoKey, or 0 to
// the count given to FileAll - 1).
//
// The slots are kept in blocks of at most BlockCapacity() entries, in table
// order, with the blocks' sizes summed by PrefixSums: an insertion moves the
// later entries of one block and changes a few sums, and a full block is
// split in two first, which renumbers the blocks after it. Each block has
// its room from the start and never grows: appending leaves a 64th of it for
// the insertions to come, so that a few lines put into a block cost no
// larger copy of it while the old one waits to be used again. Reading the
// slots in order, as every scan does, costs one test per slot; reading a
// slot elsewhere, a search in the sums.
//
// For each key the table keeps the blocks that have held an entry under it,
// in table order. A block stays listed when its entries change, so a lookup
// checks each candidate (see FirstWithKey) and forgets the blocks that no
// longer hold one; a lookup thus costs the blocks it forgets and one block.
template <typename Entry>
class LineTable {
 public:
  LineTable() { Clear(); }

  // Empties the table; the keys are dropped as well, and the memory its
  // entries held is given back.
  void Clear() {
    // The blocks' room goes back to the host with them: a table let go
    // while a run does other work holds no memory.
    blocks_.clear();
    memory_ = std::make_unique<BlockMemory>();
    blocks_.emplace_back(memory_->Resource());
    order_.assign(1, 0);
    rank_.assign(1, 0);
    sizes_.Assign(1, [](std::size_t) { return 0; });
    holders_.clear();
    size_ = 0;
    Forget();
    counts_.assign(1, 0);
    stale_flags_.assign(1, 0);
    stale_.clear();
    MarkStale(0);
    reshaped_ = true;
  }

  // How many entries a block holds at most, at least 2 (a full block is
  // split in two to make room). Set it before the table is filled (the
  // tests use small blocks, so that a few lines make many).
  void SetBlockCapacity(std::size_t capacity) {
    capacity_ = std::clamp<std::size_t>(capacity, 2, UINT32_MAX);
  }
  std::size_t BlockCapacity() const { return capacity_; }

  std::size_t size() const { return size_; }

  // An entry handed out for writing may change: its block is counted again
  // (see CountIn).
  Entry& operator[](std::size_t slot) {
    const Place at = PlaceOf(slot);
    MarkStale(cache_.id);
    return blocks_[cache_.id].entries[at.offset];
  }
  const Entry& operator[](std::size_t slot) const {
    const Place at = PlaceOf(slot);
    return blocks_[cache_.id].entries[at.offset];
  }

  // Stores `entry` under `key` in `slot`, adding empty slots (under no key)
  // up to it when it lies past the end.
  void Put(std::size_t slot, Entry entry, int key = kNoKey) {
    if (slot == size_) return Append(std::move(entry), key);
    while (size_ <= slot) Append(Entry{}, kNoKey);
    const Place at = PlaceOf(slot);
    const int id = order_[at.rank];
    Block& block = blocks_[static_cast<std::size_t>(id)];
    block.entries[at.offset] = std::move(entry);
    MarkStale(static_cast<std::size_t>(id));
    const auto keyed = KeyedFrom(block, at.offset);
    if (keyed != block.keyed.end() && keyed->offset == at.offset) {
      keyed->key = key;
    } else if (key != kNoKey) {
      block.keyed.insert(keyed, KeyedAt(at.offset, key));
    }
    File(key, id);
  }

  // Appends entries under no key, one for each time `next` (a function
  // filling the Entry it is given) returns true, until it returns false: as
  // many Put calls at the end would, but with the blocks' sizes summed once,
  // after the last. `next` must not throw.
  template <typename Next>
  void AppendWhile(Next&& next) {
    Forget();
    MarkStale(static_cast<std::size_t>(order_.back()));
    for (Entry entry; next(entry); entry = Entry{}) {
      if (SizeAt(order_.size() - 1) >= Filled()) AddLastBlock();
      Room(blocks_[static_cast<std::size_t>(order_.back())]).push_back(std::move(entry));
      size_ += 1;
    }
    sizes_.Assign(order_.size(),
                  [this](std::size_t r) { return static_cast<std::int64_t>(SizeAt(r)); });
  }

  // Puts `entry` under `key` in `slot` (at most size()); the entries from
  // `slot` on move one slot on.
  void Insert(std::size_t slot, Entry entry, int key = kNoKey) {
    if (slot == size_) return Append(std::move(entry), key);
    Place at = PlaceOf(slot);
    Forget();
    if (SizeAt(at.rank) >= capacity_) {
      const std::size_t half = Split(at.rank);
      if (at.offset > half) at = {at.rank + 1, at.offset - half};
    }
    const int id = order_[at.rank];
    Block& block = blocks_[static_cast<std::size_t>(id)];
    Room(block).insert(block.entries.begin() + static_cast<std::ptrdiff_t>(at.offset),
                         std::move(entry));
    MarkStale(static_cast<std::size_t>(id));
    const auto keyed = KeyedFrom(block, at.offset);
    for (auto later = keyed; later != block.keyed.end(); ++later) later->offset += 1;
    if (key != kNoKey) block.keyed.insert(keyed, KeyedAt(at.offset, key));
    sizes_.Add(at.rank, 1);
    size_ += 1;
    File(key, id);
  }

  // Hands `take` (a function of a slot and its entry) every entry in slot
  // order, then empties the table as Clear does. Each block's pages are
  // given back once its entries are taken, so that the table and what the
  // entries are copied into never weigh their whole at once.
  template <typename Take>
  void TakeAll(Take&& take) {
    static_assert(std::is_trivially_destructible_v<Entry>);
    std::size_t slot = 0;
    for (const int id : order_) {
      auto& entries = blocks_[static_cast<std::size_t>(id)].entries;
      for (const Entry& entry : entries) take(slot++, entry);
      memory_->Discard(entries.data(), entries.capacity() * sizeof(Entry));
    }
    Clear();
  }

  // The entries in slots `first` to `end` - 1 for which `counted` (a test
  // of an entry) holds. Every call on a table must pass the same test: the
  // table keeps each block's count, and counts a block again only once it
  // may have changed, so a call costs the blocks changed since the last one
  // and the part of a block at each end, not the table.
  template <typename Counted>
  std::size_t CountIn(std::size_t first, std::size_t end, Counted&& counted) const {
    if (end <= first) return 0;
    Recount(counted);
    return CountBefore(end, counted) - CountBefore(first, counted);
  }

  // Makes keys 0 to `count` - 1 usable and files every entry under
  // `key_of` its slot and the entry (a function of both giving a key).
  template <typename KeyOf>
  void FileAll(int count, KeyOf&& key_of) {
    holders_.assign(static_cast<std::size_t>(count), {});
    std::size_t first = 0;
    for (std::size_t rank = 0; rank < order_.size(); first += SizeAt(rank), ++rank) {
      const int id = order_[rank];
      Block& block = blocks_[static_cast<std::size_t>(id)];
      block.keyed.clear();
      for (std::size_t offset = 0; offset < block.entries.size(); ++offset) {
        const int key = key_of(first + offset, std::as_const(block.entries[offset]));
        if (key == kNoKey) continue;
        block.keyed.push_back(KeyedAt(offset, key));
        File(key, id);
      }
    }
  }

  // The first slot filed under `key` whose entry `holds` (a function of the
  // slot), or size() when there is none. An entry that no longer holds is
  // taken out of `key`: the caller promises that an entry filed under a key
  // holds until it is changed, and that it is filed anew (Put) if it is
  // changed back.
  template <typename Holds>
  std::size_t FirstWithKey(int key, Holds&& holds) {
    if (key < 0 || static_cast<std::size_t>(key) >= holders_.size()) return size_;
    std::vector<int>& holders = holders_[static_cast<std::size_t>(key)];
    while (!holders.empty()) {
      const int id = holders.front();
      Block& block = blocks_[static_cast<std::size_t>(id)];
      const std::size_t rank = rank_[static_cast<std::size_t>(id)];
      for (Keyed& keyed : block.keyed) {
        if (keyed.key != key) continue;
        const std::size_t slot = StartOf(rank) + keyed.offset;
        if (holds(slot)) return slot;
        keyed.key = kNoKey;
      }
      holders.erase(holders.begin());
    }
    return size_;
  }

 private:
  // An entry of a block filed under a key.
  struct Keyed {
    std::uint32_t offset;  // less than BlockCapacity()
    int key;
  };
  static Keyed KeyedAt(std::size_t offset, int key) {
    return Keyed{static_cast<std::uint32_t>(offset), key};
  }
  struct Block {
    explicit Block(std::pmr::memory_resource* memory) : entries(memory) {}
    std::pmr::vector<Entry> entries;
    // The entries filed under a key, by offset; most lines are filed under
    // none, so a lookup reads few.
    std::vector<Keyed> keyed;
  };
  // A slot's block, by its rank in table order, and its offset there.
  struct Place {
    std::size_t rank;
    std::size_t offset;
  };

  // The first of the block's keyed entries at `offset` or after it.
  static typename std::vector<Keyed>::iterator KeyedFrom(Block& block, std::size_t offset) {
    return std::lower_bound(block.keyed.begin(), block.keyed.end(), offset,
                            [](const Keyed& keyed, std::size_t at) { return keyed.offset < at; });
  }

  // Every scan reads the slots in order, so the block read last is kept at
  // hand, and then the one after it is tried.
  Place PlaceOf(std::size_t slot) const {
    if (slot - cache_.first >= cache_.size) Look(slot);
    return {cache_.rank, slot - cache_.first};
  }
  void Look(std::size_t slot) const {
    std::size_t r = cache_.rank + 1;
    std::size_t first = cache_.first + cache_.size;
    if (cache_.size == 0 || r >= order_.size() || slot - first >= SizeAt(r)) {
      const auto [place, before] = sizes_.Find(static_cast<std::int64_t>(slot));
      r = std::min(place, order_.size() - 1);
      first = static_cast<std::size_t>(r == place ? before : sizes_.Before(r));
    }
    cache_ = {first, SizeAt(r), r, static_cast<std::size_t>(order_[r])};
  }
  std::size_t StartOf(std::size_t rank) const {
    return static_cast<std::size_t>(sizes_.Before(rank));
  }
  // Any change of the blocks' sizes or order makes the block at hand unknown.
  void Forget() { cache_ = Cache{}; }
  std::size_t SizeAt(std::size_t rank) const {
    return blocks_[static_cast<std::size_t>(order_[rank])].entries.size();
  }

  // How many entries appending puts into a block: all but a 64th of its
  // room, kept for insertions.
  std::size_t Filled() const { return capacity_ - capacity_ / 64; }
  // The entries of `block`, with its whole room (the first block is made
  // before the capacity is known, and so without it).
  std::pmr::vector<Entry>& Room(Block& block) const {
    if (block.entries.capacity() < capacity_) block.entries.reserve(capacity_);
    return block.entries;
  }

  // Adds an empty block at the end of the table; its size is not summed.
  void AddLastBlock() {
    AddBlockCount();
    blocks_.emplace_back(memory_->Resource());
    blocks_.back().entries.reserve(capacity_);
    order_.push_back(static_cast<int>(blocks_.size()) - 1);
    rank_.push_back(order_.size() - 1);
  }

  void Append(Entry entry, int key) {
    Forget();
    if (SizeAt(order_.size() - 1) >= Filled()) {
      AddLastBlock();
      sizes_.Append(0);
    }
    const int id = order_.back();
    Block& block = blocks_[static_cast<std::size_t>(id)];
    MarkStale(static_cast<std::size_t>(id));
    if (key != kNoKey) block.keyed.push_back(KeyedAt(block.entries.size(), key));
    Room(block).push_back(std::move(entry));
    sizes_.Add(order_.size() - 1, 1);
    size_ += 1;
    File(key, id);
  }

  // Lists block `id` among the holders of `key`, in table order.
  void File(int key, int id) {
    if (key < 0 || static_cast<std::size_t>(key) >= holders_.size()) return;
    std::vector<int>& holders = holders_[static_cast<std::size_t>(key)];
    if (!holders.empty() && holders.back() == id) return;
    const std::size_t rank = rank_[static_cast<std::size_t>(id)];
    if (!holders.empty() && rank_[static_cast<std::size_t>(holders.back())] < rank) {
      holders.push_back(id);
      return;
    }
    const auto at = std::lower_bound(holders.begin(), holders.end(), rank, [this](int held, std::size_t r) {
      return rank_[static_cast<std::size_t>(held)] < r;
    });
    if (at == holders.end() || *at != id) holders.insert(at, id);
  }

  // Moves the second half of the block at `rank` into a new block after it;
  // returns how many entries the first half keeps.
  std::size_t Split(std::size_t rank) {
    const int id = order_[rank];
    const int added = static_cast<int>(blocks_.size());
    AddBlockCount();
    MarkStale(static_cast<std::size_t>(id));
    blocks_.emplace_back(memory_->Resource());
    Block& block = blocks_[static_cast<std::size_t>(id)];
    Block& next = blocks_.back();
    next.entries.reserve(capacity_);
    const auto half = static_cast<std::ptrdiff_t>(block.entries.size() / 2);
    next.entries.assign(std::make_move_iterator(block.entries.begin() + half),
                        std::make_move_iterator(block.entries.end()));
    block.entries.erase(block.entries.begin() + half, block.entries.end());
    const auto moved = KeyedFrom(block, static_cast<std::size_t>(half));
    for (auto keyed = moved; keyed != block.keyed.end(); ++keyed) {
      next.keyed.push_back(KeyedAt(keyed->offset - static_cast<std::size_t>(half), keyed->key));
    }
    block.keyed.erase(moved, block.keyed.end());
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(rank) + 1, added);
    rank_.push_back(0);
    for (std::size_t r = rank + 1; r < order_.size(); ++r) {
      rank_[static_cast<std::size_t>(order_[r])] = r;
    }
    sizes_.Assign(order_.size(), [this](std::size_t r) { return static_cast<std::int64_t>(SizeAt(r)); });
    // The keys of the moved entries now have the new block too; the first
    // half may hold them no longer, which lookups find out.
    for (const Keyed& keyed : next.keyed) File(keyed.key, added);
    return static_cast<std::size_t>(half);
  }

  // The counts of CountIn: by block id, each block's count, kept in a
  // Fenwick tree by rank for the sums of the blocks before a slot. A block
  // that may have changed is stale until counted again; a new block or a
  // new order (a split) rebuilds the tree from the counts.
  void MarkStale(std::size_t id) const {
    if (stale_flags_[id] != 0) return;
    stale_flags_[id] = 1;
    stale_.push_back(id);
  }
  void AddBlockCount() {
    counts_.push_back(0);
    stale_flags_.push_back(0);
    MarkStale(counts_.size() - 1);
    reshaped_ = true;
  }
  template <typename Counted>
  void Recount(Counted& counted) const {
    for (const std::size_t id : stale_) {
      const auto& entries = blocks_[id].entries;
      const auto now = static_cast<std::int64_t>(std::count_if(entries.begin(), entries.end(), counted));
      if (!reshaped_) count_sums_.Add(rank_[id], now - counts_[id]);
      counts_[id] = now;
      stale_flags_[id] = 0;
    }
    stale_.clear();
    if (!reshaped_) return;
    count_sums_.Assign(order_.size(),
                       [this](std::size_t r) { return counts_[static_cast<std::size_t>(order_[r])]; });
    reshaped_ = false;
  }
  // The count in slots 0 to `end` - 1, the blocks counted. The part of
  // the block holding `end` is counted from whichever end of it is nearer.
  template <typename Counted>
  std::size_t CountBefore(std::size_t end, Counted& counted) const {
    if (end == 0) return 0;
    if (end >= size_) return static_cast<std::size_t>(count_sums_.Before(order_.size()));
    const Place at = PlaceOf(end);
    const auto& entries = blocks_[cache_.id].entries;
    const auto split = entries.begin() + static_cast<std::ptrdiff_t>(at.offset);
    std::int64_t sum = 0;
    if (at.offset <= entries.size() / 2) {
      sum = count_sums_.Before(at.rank) + std::count_if(entries.begin(), split, counted);
    } else {
      sum = count_sums_.Before(at.rank + 1) - std::count_if(split, entries.end(), counted);
    }
    return static_cast<std::size_t>(sum);
  }

  // Where the blocks' entries lie; it outlives them, as it is made first.
  std::unique_ptr<BlockMemory> memory_ = std::make_unique<BlockMemory>();
  std::vector<Block> blocks_;       // by id, in the order they were made
  std::vector<int> order_;          // block ids in table order
  std::vector<std::size_t> rank_;   // by block id: its place in order_
  PrefixSums sizes_;                // by rank: the blocks' sizes
  std::vector<std::vector<int>> holders_;  // by key: block ids in table order
  std::size_t size_ = 0;
  std::size_t capacity_ = 1024;
  // The block read last: its first slot, size, rank and id. A size of 0
  // holds no slot, so the next read looks the block up.
  struct Cache {
    std::size_t first = 0;
    std::size_t size = 0;
    std::size_t rank = 0;
    std::size_t id = 0;
  };
  mutable Cache cache_;
  mutable std::vector<std::int64_t> counts_;  // by block id
  mutable std::vector<char> stale_flags_;     // by block id
  mutable std::vector<std::size_t> stale_;    // the ids of the stale blocks
  mutable PrefixSums count_sums_;             // by rank: the blocks' counts
  mutable bool reshaped_ = true;
};

}  // namespace zoruzi

#endif  // ZORUZI_STATE_LINE_TABLE_H_
