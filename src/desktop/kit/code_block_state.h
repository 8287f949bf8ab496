// The copied state of one rendered code block, the key it is kept under,
// and the per-window store of those states.
#pragma once

#include "desktop/hub/signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace mirvane::desktop {

// Idle until a copy; Copied from each copy until the expiry of the last
// copy's generation.
class CodeBlockCopy {
 public:
  uint64_t generation() const { return generation_; }
  bool copied() const { return copied_; }
  // A copy was made: the next generation, copied; returns that generation.
  uint64_t mark_copied();
  // The timer of generation `g` ran out: back to idle unless a later copy
  // happened since.
  void expire(uint64_t g);

  Signal<> changed;

 private:
  uint64_t generation_ = 0;
  bool copied_ = false;
};

// The view key of a text view: the program's stable hash of its element id.
uint64_t code_block_view_key(std::string_view view_element_id);
// SipHash-1-3 (keys 0) over the view key and the block index (0 when
// none), each as 8 little-endian bytes.
uint64_t code_block_key(uint64_t view_key, std::optional<uint64_t> block_index);

// A window's keyed states of its code blocks. States live until released.
class CodeBlockStates {
 public:
  std::shared_ptr<CodeBlockCopy> get_or_create(uint64_t key);
  std::shared_ptr<CodeBlockCopy> find(uint64_t key) const;
  void release(uint64_t key);

 private:
  std::map<uint64_t, std::shared_ptr<CodeBlockCopy>> states_;
};

}  // namespace mirvane::desktop
