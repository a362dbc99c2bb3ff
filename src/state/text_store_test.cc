#include "state/run_state.h"
#include "state/text_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zoruzi {
namespace {

// Views handed out by the store must keep their texts through every later
// store, across blocks, and when the state that holds the store is moved.
TEST(TextStoreTest, StoredTextsStayPut) {
  RunState s;
  std::vector<std::string> texts;
  std::vector<std::string_view> stored;
  for (int i = 0; i < 600; ++i) {
    // Long and short texts, so that blocks fill unevenly and grow.
    const std::size_t length = i % 3 == 0 ? kMaxTextLength : static_cast<std::size_t>(i);
    texts.push_back(std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i));
    texts.back().resize(std::min(texts.back().size(), kMaxTextLength));
    stored.push_back(s.IniTexts.Store(texts.back()));
  }
  RunState moved = std::move(s);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(stored[i], texts[i]) << "text " << i;
  }
  EXPECT_TRUE(moved.IniTexts.Store("").empty());
}

}  // namespace
}  // namespace zoruzi
