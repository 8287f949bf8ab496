/*
 * Sorts items by exclusion: whatever is not a user message, a reply or an error counts as work, so
 * a new item kind would too.
 */
#include "desktop/conversation/turn_work_items.h"

namespace mirvane::desktop {

bool is_work_item(const core::ChatItem& item) {
  return !item.is<core::UserMessage>() && !item.is<core::AssistantItem>() && !item.is<core::ErrorItem>();
}

std::vector<size_t> turn_work_item_indices(const std::vector<core::ChatItem>& items, size_t from, size_t to) {
  std::vector<size_t> out;
  for (size_t i = from; i < to; ++i)
    if (is_work_item(items[i])) out.push_back(i);
  return out;
}

}  // namespace mirvane::desktop
