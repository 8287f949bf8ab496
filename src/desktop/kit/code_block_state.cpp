/*
 * Keeps the copied state of code blocks by key, so a view rebuilt with the same element id and
 * block index finds it again. mark_copied() hands out a generation that must come back through
 * expire() to end the state.
 */
#include "desktop/kit/code_block_state.h"

#include "base/siphash.h"

#include <array>

namespace mirvane::desktop {

uint64_t CodeBlockCopy::mark_copied() {
  ++generation_;
  copied_ = true;
  changed.notify();
  return generation_;
}

void CodeBlockCopy::expire(uint64_t g) {
  // After copies 1 and 2, expire(1) changes nothing and expire(2) clears the flag; repeating
  // expire(2) notifies nobody.
  if (g != generation_ || !copied_) return;
  copied_ = false;
  changed.notify();
}

uint64_t code_block_view_key(std::string_view view_element_id) {
  return base::siphash13_text(view_element_id);
}

uint64_t code_block_key(uint64_t view_key, std::optional<uint64_t> block_index) {
  std::array<char, 16> bytes{};
  const uint64_t index = block_index.value_or(0);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>((view_key >> (8 * i)) & 0xff);
    bytes[8 + i] = static_cast<char>((index >> (8 * i)) & 0xff);
  }
  return base::siphash(1, 3, 0, 0, std::string_view(bytes.data(), bytes.size()));
}

std::shared_ptr<CodeBlockCopy> CodeBlockStates::get_or_create(uint64_t key) {
  auto& slot = states_[key];
  if (!slot) slot = std::make_shared<CodeBlockCopy>();
  return slot;
}

std::shared_ptr<CodeBlockCopy> CodeBlockStates::find(uint64_t key) const {
  auto it = states_.find(key);
  return it == states_.end() ? nullptr : it->second;
}

// Drops only the map's reference: a holder of the shared_ptr keeps its state, while a later
// get_or_create() starts a fresh one.
void CodeBlockStates::release(uint64_t key) { states_.erase(key); }

}  // namespace mirvane::desktop
