// The service side of the thread and hub methods that other devices and
// local clients call: the two feed methods are answered from the feed
// store, every other method of the set is handed to the hub actor.
//
//   threads.changes {epoch, cursor}: what changed after the caller's cursor,
//     held up to 20 s while nothing has; a full listing when the epoch is
//     not this store's, the cursor is 0, ahead of the store, or below its
//     floor.
//   threads.fetch {id, from, max_bytes}: one chunk of one transcript, or
//     null when the thread is not published.
//
// A caller that may read only some threads (an agent thread) is served
// through a FeedReach: the changes list only the threads it reaches (a
// removal is told to everyone, it says no more than an id), a fetch of any
// other fails.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/live/feed_store.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirvane::core {

inline constexpr std::chrono::seconds kFeedPollHold{20};
inline constexpr std::uint64_t kFeedChunkBytes = 262144;

// Whether the caller reads thread `id`; an empty one reads every thread.
using FeedReach = std::function<bool(std::uint64_t id)>;

// Serves one request; params that are not an object read as all missing.
boost::asio::awaitable<base::Result<base::codec::Value>> serve_hub_method(std::string method,
                                                                         base::codec::Value params,
                                                                         FeedReach reach = {});

// The two feed methods on a given store; `hold` is how long a poll that is
// up to date waits.
boost::asio::awaitable<base::Result<base::codec::Value>> serve_feed_changes(
    LiveFeedStore& store, base::codec::Value params, std::chrono::milliseconds hold, FeedReach reach = {});
base::Result<base::codec::Value> serve_feed_fetch(LiveFeedStore& store, const base::codec::Value& params,
                                                  const FeedReach& reach = {});
// The same answer as compact JSON text, for routes that send text.
base::Result<std::string> serve_feed_fetch_json(LiveFeedStore& store, const base::codec::Value& params,
                                                const FeedReach& reach = {});

// The refusal of a read of thread `id` the caller does not reach.
std::string feed_unreached(std::uint64_t id);

}  // namespace mirvane::core
