/*
 * Applies each new record of a thread to the rows at the cost of its changed tail. first_change
 * finds where the record departs from the held items, take copies from there on and cuts the turns
 * again, and keys fills in the keys that no longer hold. turn_keys_valid_ links them: take and
 * clear lower it, and keys raises it to the full count.
 */
#include "desktop/conversation/conversation_rows.h"

#include <algorithm>

namespace mirvane::desktop {

size_t ConversationRows::first_change(const std::vector<core::ChatItem>& items) const {
  const size_t common = std::min(items_.size(), items.size());
  size_t first = 0;
  while (first < common && items_[first] == items[first]) ++first;
  return first;
}

// `first` must not exceed items.size(): the copy starts at that offset. With 5 items held and an
// equal record of 4, first_change gives 4, so the fifth is dropped and nothing is copied.
size_t ConversationRows::take(const std::vector<core::ChatItem>& items, size_t first) {
  if (first == 0) {
    turns_.clear();
    turn_keys_valid_ = 0;
  }
  // Only the changed tail is copied.
  items_.resize(std::min(first, items_.size()));
  items_.insert(items_.end(), items.begin() + static_cast<std::ptrdiff_t>(items_.size()), items.end());
  const size_t kept = update_transcript_turns(items_, first, turns_);
  turn_keys_valid_ = std::min(turn_keys_valid_, kept);
  return kept;
}

void ConversationRows::clear() {
  items_.clear();
  turns_.clear();
  turn_keys_valid_ = 0;
}

std::vector<uint64_t> ConversationRows::keys(const RowContext& ctx, const std::optional<std::string>& status) {
  if (!(ctx == keyed_context_)) {
    keyed_context_ = ctx;
    turn_keys_valid_ = 0;
  }
  // A turn's key says whether it is the last: when the count changed, the
  // turn that was last and the one that is now are keyed again.
  size_t valid = std::min({turn_keys_valid_, turn_keys_.size(), turns_.size()});
  if (turn_keys_.size() != turns_.size()) {
    const size_t shorter = std::min(turn_keys_.size(), turns_.size());
    // From 3 keyed turns to 4 with all 3 kept, shorter is 3 and valid falls to 2, so turns 2 and 3
    // are keyed.
    valid = std::min(valid, shorter > 0 ? shorter - 1 : 0);
  }
  turn_keys_.resize(turns_.size());
  for (size_t k = valid; k < turns_.size(); ++k) {
    turn_keys_[k] = turn_row_key(k, turns_[k], k + 1 == turns_.size(), items_, ctx);
  }
  turn_keys_valid_ = turns_.size();
  std::vector<uint64_t> keys;
  keys.reserve(turns_.size() + 2);
  keys.assign(turn_keys_.begin(), turn_keys_.end());
  if (status) keys.push_back(status_row_key(*status, ctx));
  keys.push_back(kFinalRowKey);
  return keys;
}

}  // namespace mirvane::desktop
