// A run of transcript items copied for another thread to read. The common
// kinds of a streaming turn (assistant, thinking and error texts, tools
// without images) have their texts copied end to end into one buffer; every
// other item is kept as a copy of its own. A running turn hands its changed
// items to the database writer this way: a few allocations per hand-over
// instead of one or more per item, and the memory the writer read goes back
// in a few blocks rather than item by item.
//
// Not thread-safe. Once filled it is read through its const members only, so
// one thread may read it while the one that filled it leaves it alone.
#pragma once

#include "core/model/threads/chat_item.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirvane::core {

class PackedItems {
 public:
  // Replaces the content with copies of `items`, in order.
  void assign(std::span<const ChatItem> items);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Item `i` (below size()) as it was when packed.
  ChatItem at(std::size_t i) const;

 private:
  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  struct Entry {
    // The item's kind (its ChatItem::Body index), or kKept for one in kept_.
    std::uint8_t kind = 0;
    // A tool's status, and which of its optional texts it has (one bit each,
    // in the order of kToolDetail... below).
    std::uint8_t status = 0;
    std::uint8_t present = 0;
    // kept_[index] for a kept item; otherwise the item's texts in text_.
    std::size_t index = 0;
    std::array<Span, 6> texts{};
  };
  static constexpr std::uint8_t kKept = 0xff;

  Span put(std::string_view s);
  std::string_view text(Span s) const { return std::string_view(text_).substr(s.offset, s.length); }

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<ChatItem> kept_;
};

}  // namespace mirvane::core
