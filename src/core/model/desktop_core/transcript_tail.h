// Where the end of a transcript that the desktop's sidebar and composer
// read begins: the last item; the last one that is neither a plan nor a
// turn's end (whether the thread failed); the last turn's end (its time,
// and where a running thread's look for open approvals stops), or without
// one every approval before it. What comes before it may stay away from
// the desktop until a window shows the thread (the service's snapshots
// withhold it, the desktop's mirror holds it undecoded).
//
// Plain functions; no allocation.
#pragma once

#include "core/model/threads/chat_item.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The index of the first item of the tail, for `count` items whose kind
// (a name of `kChatItemKinds`) `kind_at(i)` gives; 0 when a kind is none
// (the whole transcript is then the tail).
template <class KindAt>
size_t transcript_tail_start(size_t count, KindAt&& kind_at) {
  if (count == 0) return 0;
  size_t first = count - 1;
  bool other_seen = false;
  bool end_seen = false;
  for (size_t i = count; i-- > 0;) {
    const std::optional<std::string_view> kind = kind_at(i);
    if (!kind) return 0;
    const bool end = *kind == "TurnEnd";
    if (!other_seen && !end && *kind != "Plan") {
      other_seen = true;
      first = std::min(first, i);
    }
    if (!end_seen && end) {
      end_seen = true;
      first = std::min(first, i);
    }
    if (!end_seen && *kind == "Approval") first = std::min(first, i);
  }
  return first;
}

// The same for decoded items.
size_t transcript_tail_start(const std::vector<ChatItem>& items);

}  // namespace mirvane::core
