// The publish pass: brings the feed store up to date with the service's
// threads. Only local threads are published, and only those with items, a
// group chat, a running turn or queued prompts. A thread whose summary,
// items or run state changed gets the next cursor and a log record of the
// first item index that may differ; a thread no longer published is
// removed with a removal record. Waiting readers are woken when anything
// changed.
//
// Each call treats its list as complete. The store lock is held for the
// whole pass; the watch is set after it is released.
#pragma once

#include "core/links/live/feed_store.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

// With `live`: the run state of each thread (a thread missing from it has
// the empty run state). Without: each entry keeps the run state it had.
void live_publish(LiveFeedStore& store, const std::vector<Thread>& threads,
                  const std::unordered_map<std::uint64_t, Live>* live);

// The two entry points on this process's store: after a hub flush, with the
// hub's run states; after a republication of the thread list, without.
void live_publish_hub_threads(const std::vector<Thread>& threads,
                              const std::unordered_map<std::uint64_t, Live>& live);
void live_publish_threads(const std::vector<Thread>& threads);

}  // namespace mirvane::core
