// LineTable against a plain vector of the same entries and keys, under
// random edits, with blocks so small that nearly every insertion splits one:
// the entries, the first entry under each key and the counts of a range.
#include "state/line_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zoruzi {
namespace {

struct ModelEntry {
  int value;
  int key;
};

// The first slot of the model filed under `key` whose value is even (the
// lookups below take an odd value for an entry that no longer holds).
std::size_t ModelFirst(const std::vector<ModelEntry>& model, int key) {
  for (std::size_t slot = 0; slot < model.size(); ++slot) {
    if (model[slot].key == key && model[slot].value % 2 == 0) return slot;
  }
  return model.size();
}

TEST(LineTableTest, MatchesAPlainVectorUnderRandomEdits) {
  constexpr int kKeys = 5;
  for (const std::size_t capacity : {1, 2, 3, 8, 1024}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const std::string name =
          "capacity " + std::to_string(capacity) + ", seed " + std::to_string(seed);
      std::mt19937 random(seed);
      LineTable<int> table;
      table.SetBlockCapacity(capacity);
      table.Clear();
      std::vector<ModelEntry> model;
      const auto random_key = [&random] {
        return static_cast<int>(random() % (kKeys + 1)) - 1;  // kNoKey too
      };
      // Values are even when stored; a lookup's `holds` is "the value is
      // even", and making a value odd is how an entry stops holding.
      for (int i = 0; i < 10; ++i) {
        const int key = random_key();
        table.Put(model.size(), 2 * i, key);
        model.push_back({2 * i, key});
      }
      // Then entries appended in bulk, which FileAll files like the rest.
      int appended = 10;
      table.AppendWhile([&](int& entry) {
        if (appended == 30) return false;
        entry = 2 * appended;
        model.push_back({2 * appended++, random_key()});
        return true;
      });
      table.FileAll(kKeys, [&model](std::size_t slot, int) { return model[slot].key; });
      for (int step = 0; step < 400; ++step) {
        const std::size_t slot = random() % (model.size() + 1);
        const int key = random_key();
        const int value = 2 * static_cast<int>(random() % 1000);
        switch (random() % 5) {
          case 0:
          case 1:
            table.Insert(slot, value, key);
            model.insert(model.begin() + static_cast<long>(slot), {value, key});
            break;
          case 2: {  // a store, past the end too
            const std::size_t at = slot + random() % 3;
            table.Put(at, value, key);
            while (model.size() <= at) model.push_back({0, kNoKey});
            model[at] = {value, key};
            break;
          }
          case 3:  // a change the keys are not told of, as a deletion is
            if (slot < model.size() && model[slot].value % 2 == 0) {
              table[slot] += 1;
              model[slot].value += 1;
            }
            break;
          default: {
            const int looked_for = static_cast<int>(random() % kKeys);
            const std::size_t found = table.FirstWithKey(
                looked_for, [&table](std::size_t at) { return table[at] % 2 == 0; });
            ASSERT_EQ(found, ModelFirst(model, looked_for)) << name << ", step " << step;
          }
        }
        // Put may add slots past the end; the model does as well.
        while (model.size() < table.size()) model.push_back({0, kNoKey});
        ASSERT_EQ(table.size(), model.size()) << name << ", step " << step;
        // The even values in a random range, counted by blocks.
        const std::size_t first = random() % (model.size() + 1);
        const std::size_t end = first + random() % (model.size() + 1 - first);
        std::size_t even = 0;
        for (std::size_t at = first; at < end; ++at) even += model[at].value % 2 == 0 ? 1 : 0;
        ASSERT_EQ(table.CountIn(first, end, [](int value) { return value % 2 == 0; }), even)
            << name << ", step " << step << ", slots " << first << " to " << end;
      }
      for (std::size_t slot = 0; slot < model.size(); ++slot) {
        ASSERT_EQ(table[slot], model[slot].value) << name << ", slot " << slot;
      }
      for (int key = 0; key < kKeys; ++key) {
        EXPECT_EQ(table.FirstWithKey(key, [&table](std::size_t at) { return table[at] % 2 == 0; }),
                  ModelFirst(model, key))
            << name << ", key " << key;
      }
      // Taken whole, every entry comes in slot order, and the table is left
      // empty and usable.
      std::vector<int> taken;
      table.TakeAll([&taken](std::size_t slot, int entry) {
        EXPECT_EQ(slot, taken.size());
        taken.push_back(entry);
      });
      ASSERT_EQ(taken.size(), model.size()) << name;
      for (std::size_t slot = 0; slot < model.size(); ++slot) {
        ASSERT_EQ(taken[slot], model[slot].value) << name << ", taken slot " << slot;
      }
      EXPECT_EQ(table.size(), 0u) << name;
      table.Put(0, 7);
      EXPECT_EQ(table[0], 7) << name;
    }
  }
}

}  // namespace
}  // namespace zoruzi
