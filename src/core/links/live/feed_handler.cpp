/*
 * Answers a caller's poll for changed threads and its fetch of one transcript chunk from the live
 * feed store, and passes other methods through a one-shot channel to the hub actor. A poll
 * compares epochs, may then wait on the store's watch with no lock held, and only afterwards
 * builds its reply from the store as it stands at that moment. Store data is read under
 * `store.mu`, which must not be held across a `co_await`, since publishing needs the same lock.
 * The store is taken by reference, so it must outlive the calls made on it.
 */
#include "core/links/live/feed_handler.h"

#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "base/net/asio_names.h"
#include "core/links/inbox/hub_queue.h"
#include "core/model/i18n/i18n.h"

#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A value of another type reads as missing: a cursor sent as the string "1" gives nothing, which
// the poll then turns into 0.
std::optional<std::uint64_t> param_u64(const codec::Value& params, std::string_view key) {
  const auto* v = codec::member(params, key);
  if (!v || !v->is_u64()) return std::nullopt;
  return v->as_u64();
}

base::Result<codec::Value> encode(const auto& record) { return codec::to_value(record); }

// Steps 5 to 11 of a poll: the reply under the store lock.
base::Result<codec::Value> changes_reply(LiveFeedStore& store, const std::string& epoch,
                                         std::uint64_t c, const FeedReach& reach) {
  auto reached = [&](std::uint64_t id) { return !reach || reach(id); };
  std::lock_guard lock(store.mu);
  const FeedData& d = store.data;
  Changes reply;
  reply.epoch = d.epoch;
  reply.cursor = d.cursor;
  if (epoch == d.epoch && c >= 1 && c <= d.cursor && c >= d.floor) {
    for (const auto& [id, entry] : d.threads) {
      if (entry.changed_at <= c || !reached(id)) continue;
      std::uint64_t from = 0;
      // The log vouches for the changes after `c` only if it starts no later than `c + 1`;
      // otherwise older entries may have been dropped and the transcript is sent from 0. With `c`
      // = 3, a log of (1, 0), (4, 2) qualifies, and the lowest start past 3 is 2.
      if (!entry.item_log.empty() && entry.item_log.front().first <= c + 1) {
        std::optional<std::uint64_t> least;
        for (const auto& [at, f] : entry.item_log)
          if (at > c) least = least ? std::min(*least, f) : f;
        from = least.value_or(0);
      }
      reply.updates.push_back(build_thread_update(id, entry, from, &d));
    }
    // A thread removed and published again is already covered by the loop above, so its old
    // removal must not follow and tell the caller that it is gone.
    for (const auto& [at, id] : d.removed)
      if (at > c && !d.threads.count(id)) reply.updates.push_back(Update::gone(id));
  } else {
    reply.reset = true;
    for (const auto& [id, entry] : d.threads) {
      if (!reached(id)) continue;
      // Passing the full length as the start leaves these updates without items; `listed` gives
      // the item count and fingerprint to compare with instead.
      const std::uint64_t n = entry.thread->items.size();
      reply.listed.push_back(Listed{id, n, entry.content});
      reply.updates.push_back(build_thread_update(id, entry, n, &d));
    }
  }
  return encode(reply);
}

}  // namespace

asio::awaitable<base::Result<codec::Value>> serve_feed_changes(LiveFeedStore& store,
                                                              codec::Value params,
                                                              std::chrono::milliseconds hold,
                                                              FeedReach reach) {
  std::string epoch;
  if (const auto* e = codec::member(params, "epoch"); e && e->is_string()) epoch = e->as_string();
  const std::uint64_t c = param_u64(params, "cursor").value_or(0);
  std::string current;
  {
    std::lock_guard lock(store.mu);
    current = store.data.epoch;
  }
  // The watch is checked against `c` when the wait starts, so a change
  // published since the epoch was read still ends the wait at once.
  if (epoch == current && c != 0) co_await store.watch.wait_above(c, hold);
  // The state is read afresh here, so a hold that ran out and a change that ended it share one
  // path; with nothing new, the updates are empty.
  co_return changes_reply(store, epoch, c, reach);
}

namespace {

// The chunk `params` ask for; none when the thread is not published.
base::Result<std::optional<Update>> fetch_chunk(LiveFeedStore& store, const codec::Value& params,
                                                const FeedReach& reach) {
  auto id = param_u64(params, "id");
  if (!id) return base::Error("id is required");
  // Checked before the lookup, so the answer for an unreached id is the same whether or not that
  // thread is published.
  if (reach && !reach(*id)) return base::Error(feed_unreached(*id));
  const std::uint64_t from = param_u64(params, "from").value_or(0);
  const auto budget = param_u64(params, "max_bytes");
  std::lock_guard lock(store.mu);
  auto it = store.data.threads.find(*id);
  if (it == store.data.threads.end()) return std::optional<Update>();
  return std::optional<Update>(build_fetch_chunk(*id, it->second, from, budget, &store.data));
}

}  // namespace

std::string feed_unreached(std::uint64_t id) {
  return i18n_translate_fmt("thread {id} is not the calling thread's to read", {{"id", std::to_string(id)}});
}

base::Result<codec::Value> serve_feed_fetch(LiveFeedStore& store, const codec::Value& params,
                                            const FeedReach& reach) {
  MIRVANE_TRY(chunk, fetch_chunk(store, params, reach));
  if (!chunk) return codec::Value();
  return encode(*chunk);
}

base::Result<std::string> serve_feed_fetch_json(LiveFeedStore& store, const codec::Value& params,
                                                const FeedReach& reach) {
  MIRVANE_TRY(chunk, fetch_chunk(store, params, reach));
  if (!chunk) return std::string("null");
  return codec::to_json(*chunk);
}

asio::awaitable<base::Result<codec::Value>> serve_hub_method(std::string method,
                                                            codec::Value params, FeedReach reach) {
  if (method == "threads.changes") {
    auto r = co_await serve_feed_changes(live_feed_store(), params,
                                         std::chrono::milliseconds(kFeedPollHold), std::move(reach));
    co_return r;
  }
  if (method == "threads.fetch") co_return serve_feed_fetch(live_feed_store(), params, reach);
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request(std::move(method), std::move(params), std::move(tx)))
    co_return base::Error("Mirvane is not ready on that device");
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  // An empty result means the hub dropped its end without answering.
  if (!reply) co_return base::Error("Mirvane closed");
  if (auto* err = std::get_if<std::string>(&*reply)) co_return base::Error(*err);
  co_return std::get<codec::Value>(std::move(*reply));
}

}  // namespace mirvane::core
