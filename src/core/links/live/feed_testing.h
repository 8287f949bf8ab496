// Test support of the live feed: small threads.
#pragma once

#include "core/model/threads/thread.h"

#include <string>

namespace mirvane::core::feed_testing {

// Builds a thread whose items read "item 0", "item 1" and so on; `machine` keeps its default,
// which the publish pass takes as local.
inline Thread thread_with(std::uint64_t id, int items, std::uint64_t updated_at = 1) {
  Thread t;
  t.id = id;
  t.title = "thread " + std::to_string(id);
  t.agent = "codex";
  t.access = AccessLevel::full;
  t.updated_at = updated_at;
  for (int i = 0; i < items; ++i)
    t.items.push_back(ChatItem(AssistantItem{"item " + std::to_string(i)}));
  return t;
}

}  // namespace mirvane::core::feed_testing
