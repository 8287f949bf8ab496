/*
 * Runs the header's backward scan over decoded items; `kChatItemKinds` must follow the order of
 * `body`'s alternatives.
 */
#include "core/model/desktop_core/transcript_tail.h"

namespace mirvane::core {

size_t transcript_tail_start(const std::vector<ChatItem>& items) {
  return transcript_tail_start(items.size(), [&](size_t i) -> std::optional<std::string_view> {
    return kChatItemKinds[items[i].body.index()];
  });
}

}  // namespace mirvane::core
