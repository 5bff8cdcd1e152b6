/*
 * Keeps each distinct string once and numbers the strings in the order they are added. Store
 * copies the bytes into owned blocks, views_ maps a number to those bytes, and slots_ is an
 * open-addressed hash table whose entries are number + 1. Insert calls Find first, then Store,
 * then places the number in slots_. Grow rebuilds slots_ from views_ alone. Clear frees every
 * block, which ends all views handed out.
 */
#include "base/string_table.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace qc {
namespace {

// Most URLs share a block with hundreds of others; a longer text gets a
// block of its own.
constexpr std::size_t kBlockBytes = 64 * 1024;

std::size_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

std::size_t StringTable::Find(std::string_view text) const {
  if (slots_.empty()) return npos;
  const std::size_t mask = slots_.size() - 1;
  // slots_ holds 16 slots or a doubling of that, so masking the hash picks a slot. The probe
  // always meets a free slot because the table is kept at most half full.
  for (std::size_t at = HashOf(text) & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return npos;
    if (views_[slot - 1] == text) return slot - 1;
  }
}

std::pair<std::size_t, bool> StringTable::Insert(std::string_view text) {
  if (const std::size_t known = Find(text); known != npos) return {known, false};
  // number + 1 must fit in a uint32 slot, and 0 marks a free one.
  if (views_.size() >= UINT32_MAX - 1) throw std::length_error("string table full");
  // At most half full, so that probes stay short.
  if ((views_.size() + 1) * 2 > slots_.size()) Grow();
  // For example, with 8 texts in 16 slots, adding a ninth gives 9 * 2 = 18 > 16, so slots_ grows
  // to 32 before the new number is placed.
  const std::size_t number = views_.size();
  views_.push_back(Store(text));
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = HashOf(text) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<std::uint32_t>(number + 1);
  return {number, true};
}

void StringTable::Clear() {
  blocks_.clear();
  blockUsed_ = 0;
  blockSize_ = 0;
  views_.clear();
  views_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
}

std::string_view StringTable::Store(std::string_view text) {
  // An empty text takes no bytes: its view is empty and points at no block.
  if (text.empty()) return {};
  if (text.size() > blockSize_ - blockUsed_) {
    // A text of kBlockBytes / 4 (16 KiB) or more gets a block of its own. A shorter text that does
    // not fit leaves the rest of the current block unused and starts a fresh 64 KiB block.
    if (text.size() >= kBlockBytes / 4) {
      // A long text alone; the current block stays open for short ones.
      auto own = std::make_unique<char[]>(text.size());
      std::memcpy(own.get(), text.data(), text.size());
      const std::string_view view(own.get(), text.size());
      // The long block is inserted before the last one so that back() stays the block still being
      // filled.
      blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(own));
      return view;
    }
    blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
    blockSize_ = kBlockBytes;
    blockUsed_ = 0;
  }
  char* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, text.data(), text.size());
  blockUsed_ += text.size();
  return {at, text.size()};
}

void StringTable::Grow() {
  // Numbers keep their values; only their slots change with the new mask.
  std::vector<std::uint32_t> slots(slots_.empty() ? 16 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t number = 0; number < views_.size(); ++number) {
    std::size_t at = HashOf(views_[number]) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(number + 1);
  }
  slots_ = std::move(slots);
}

}  // namespace qc
