// The rows of a thread's transcript, as a list model: the thread's items,
// cut into turns, and the key of every row (one per turn, the working
// line while the thread works, the closing spacer). A new record of the
// same thread keeps the unchanged prefix of items and the turns before
// the first change; a turn's key is worked out again only when the turn,
// its being the last or the rows' context changed. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/transcript_turns.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

class ConversationRows {
 public:
  const std::vector<core::ChatItem>& items() const { return items_; }
  const std::vector<TranscriptTurn>& turns() const { return turns_; }

  // The first of `items` that differs from the items held.
  size_t first_change(const std::vector<core::ChatItem>& items) const;
  // Takes the items of the shown thread, changed from `first` on (0 for
  // another thread). Returns how many turns were kept.
  size_t take(const std::vector<core::ChatItem>& items, size_t first);
  // Holds nothing, as for another thread.
  void clear();

  // The rows' keys under `ctx`; `status` is the working line's text while
  // the thread works, and none otherwise.
  std::vector<uint64_t> keys(const RowContext& ctx, const std::optional<std::string>& status);

 private:
  std::vector<core::ChatItem> items_;
  std::vector<TranscriptTurn> turns_;
  // The keys of the turns, for `keyed_context_`; the first
  // `turn_keys_valid_` still hold for `turns_`.
  std::vector<uint64_t> turn_keys_;
  RowContext keyed_context_;
  size_t turn_keys_valid_ = 0;
};

}  // namespace mirvane::desktop
