// A set of texts, each kept once and numbered in the order added: the
// bytes packed into large blocks, a flat hash table of numbers beside them.
// A crawl of 100,000 pages names each URL in several lists; kept this way a
// URL costs its bytes and about 32 more, where a node-based set of strings
// costs over 100.
//
// Views handed out stay valid until Clear: blocks never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qc {

class StringTable {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  StringTable() = default;
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;
  StringTable(StringTable&&) noexcept = default;
  StringTable& operator=(StringTable&&) noexcept = default;

  std::size_t Count() const { return views_.size(); }
  // 0-based; index < Count().
  std::string_view At(std::size_t index) const { return views_[index]; }
  // The number of `text`, or npos.
  std::size_t Find(std::string_view text) const;
  // The number of `text`, added at the end when new; and whether it was.
  std::pair<std::size_t, bool> Insert(std::string_view text);
  void Clear();

 private:
  std::string_view Store(std::string_view text);
  void Grow();

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
  std::vector<std::string_view> views_;
  // Open addressing, linear probing; a slot holds number + 1, 0 when free.
  std::vector<std::uint32_t> slots_;
};

}  // namespace qc
