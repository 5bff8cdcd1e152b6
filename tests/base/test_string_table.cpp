#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/string_table.h"

namespace qc {
namespace {

// Numbers follow the order added, a repeat gets its first number, and every
// view handed out still reads its text after the table has grown many
// times, texts longer than a block among them.
TEST(StringTable, NumbersInOrderAddedAndViewsThatNeverMove) {
  StringTable table;
  std::unordered_map<std::string, std::size_t> reference;
  std::vector<std::string_view> views;
  std::vector<std::string> texts;
  for (int i = 0; i < 50000; ++i) {
    std::string text = "http://a.example/p/" + std::to_string(i % 40000) + ".html";
    if (i % 9973 == 0) text += std::string(70000, 'x');  // longer than a block
    if (i == 7) text.clear();
    const auto [number, added] = table.Insert(text);
    const auto known = reference.find(text);
    if (known == reference.end()) {
      EXPECT_TRUE(added) << i;
      EXPECT_EQ(number, reference.size());
      reference.emplace(text, number);
      views.push_back(table.At(number));
      texts.push_back(text);
    } else {
      EXPECT_FALSE(added) << i;
      EXPECT_EQ(number, known->second);
    }
  }
  ASSERT_EQ(table.Count(), reference.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    ASSERT_EQ(views[n], texts[n]) << n;
    ASSERT_EQ(table.Find(texts[n]), n);
  }
  EXPECT_EQ(table.Find("http://a.example/p/40000.html"), StringTable::npos);
  EXPECT_EQ(table.Find(std::string_view("http://a.example/p/1.html\0", 26)), StringTable::npos);

  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(texts[1]), StringTable::npos);
  EXPECT_EQ(table.Insert("again"), (std::pair<std::size_t, bool>{0, true}));
}

}  // namespace
}  // namespace qc
