/*
 * Runs FileNameError over a table of names and expects 0 for a usable one, 52 for the empty one
 * and 64 for a bad one.
 */
#include "host/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoruzi::host {
namespace {

TEST(FileNameErrorTest, Names) {
  struct Case {
    std::string name;
    int error;
  };
  // The colon passes only as the second byte after a single ASCII letter, so "C:" is accepted
  // while "ab:", "1:a" and "x/c:a" are not.
  const std::vector<Case> cases = {
      {"", 52},
      {"a.ini", 0},
      {" ", 0},
      {"C:\\NET\\PROTOCOL.INI", 0},
      {"c:rel.ini", 0},
      {"C:", 0},
      {"dir/sub/a.ini", 0},
      {"../up/a.ini", 0},
      {"./a.ini", 0},
      {"a b.ini", 0},
      {"\xc3\xa9t\xc3\xa9.ini", 0},
      {"a*.ini", 64},
      {"a?.ini", 64},
      {"a\tb", 64},
      {std::string("a\x1f"), 64},
      {"a\x7f", 64},
      {"a\"b", 64},
      {"a+b", 64},
      {"a,b", 64},
      {"x/c:a", 64},
      {"ab:", 64},
      {"1:a", 64},
      {"a;b", 64},
      {"a<b", 64},
      {"a=b", 64},
      {"a>b", 64},
      {"a[b", 64},
      {"a]b", 64},
      {"a|b", 64},
      {"a..b", 64},
      {"dir/.../a", 64},
      {"dir\\a..\\b", 64},
      {"..a", 64},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameError(c.name), c.error) << "[" << c.name << "]";
}

}  // namespace
}  // namespace zoruzi::host
