/*
 * Answers readers from the entries that the publish pass keeps. Both update builders clamp the
 * requested start, choose an end and let one helper copy that range out of the entry's thread,
 * together with its fingerprint and run state. They take no lock themselves and rely on the caller
 * holding the store's. The hash lookup at the end does lock the store, so calling it with that
 * mutex already held would deadlock.
 */
#include "core/links/live/feed_store.h"

#include "base/uuid.h"
#include "core/links/live/feed_hash.h"
#include "core/model/bots/message_text.h"
#include "core/model/threads/thread_copies.h"

#include <algorithm>
#include <limits>

namespace mirvane::core {

LiveFeedStore::LiveFeedStore() { data.epoch = base::uuid_simple(base::uuid_v4()); }

LiveFeedStore& live_feed_store() {
  // Allocated once and never deleted, so threads still running while the process exits do not meet
  // a destroyed mutex.
  static auto* store = new LiveFeedStore;
  return *store;
}

namespace {

// The thread's copy in the feed, or null.
const Thread* published(const FeedData* data, std::uint64_t id) {
  // The pointer returned is owned by the entry, so it may be used only while the store stays
  // locked.
  if (!data) return nullptr;
  auto it = data->threads.find(id);
  return it == data->threads.end() ? nullptr : it->second.thread.get();
}

Update chunk_of(std::uint64_t id, const FeedEntry& entry, std::uint64_t start, std::uint64_t end,
                bool with_meta, const FeedData* data) {
  // Needs an entry with a thread copy and `start` <= `end` <= its item count; nothing is checked
  // here, and the callers clamp first.
  const Thread& t = *entry.thread;
  Update u;
  u.id = id;
  if (with_meta) {
    u.meta = thread_without_items(t);
    if (u.meta->group && chat_has_text_refs(*u.meta->group))
      resolve_chat_texts(*u.meta->group, [data](std::uint64_t thread) { return published(data, thread); });
  }
  u.from = start;
  u.items.assign(t.items.begin() + static_cast<std::ptrdiff_t>(start),
                 t.items.begin() + static_cast<std::ptrdiff_t>(end));
  u.len = t.items.size();
  u.content = entry.content;
  u.live = entry.live;
  return u;
}

}  // namespace

Update build_thread_update(std::uint64_t id, const FeedEntry& entry, std::uint64_t from,
                           const FeedData* data) {
  const std::uint64_t n = entry.thread->items.size();
  // A `from` past the end becomes the item count, which gives an update with no items.
  return chunk_of(id, entry, std::min(from, n), n, true, data);
}

Update build_fetch_chunk(std::uint64_t id, const FeedEntry& entry, std::uint64_t from,
                         std::optional<std::uint64_t> max_bytes, const FeedData* data) {
  const std::uint64_t n = entry.thread->items.size();
  const std::uint64_t start = std::min(from, n);
  std::uint64_t end = n;
  if (from < n && max_bytes && *max_bytes > 0) {
    auto size_at = [&](std::uint64_t i) {
      return i < entry.item_sizes.size() ? entry.item_sizes[i] : 0;
    };
    // The first item is counted but not tested against the budget, so a chunk from inside the
    // thread is never empty and a reader always moves on. With sizes 10, 10, 10 and a budget of 25
    // the sum reaches 30 at the third item, so `end` is 2 and `more` is set.
    std::uint64_t acc = size_at(start);
    for (std::uint64_t e = start + 1; e < n; ++e) {
      const std::uint64_t s = size_at(e);
      // The sum stops at the largest value instead of wrapping round, which would make an
      // oversized chunk look small.
      acc = acc > std::numeric_limits<std::uint64_t>::max() - s
                ? std::numeric_limits<std::uint64_t>::max()
                : acc + s;
      if (acc > *max_bytes) {
        end = e;
        break;
      }
    }
  }
  Update u = chunk_of(id, entry, start, end, start == 0, data);
  u.more = end < n;
  return u;
}

bool feed_entry_items_current(const FeedEntry& entry, const Thread& thread) {
  // An empty thread has no last item to sign, so 0 stands in for its signature.
  const std::uint64_t last = thread.items.empty() ? 0 : item_signature(thread.items.back());
  return entry.updated_at == thread.updated_at && entry.item_count == thread.items.size() &&
         entry.last_signature == last;
}

std::size_t thread_item_hashes_since(LiveFeedStore& store, const Thread& thread,
                                     std::vector<std::uint64_t>& hashes, std::uint64_t* cursor) {
  auto leading_same = [&](const std::vector<std::uint64_t>& fresh) {
    return static_cast<std::size_t>(
        std::mismatch(hashes.begin(), hashes.end(), fresh.begin(), fresh.end()).first - hashes.begin());
  };
  {
    std::lock_guard lock(store.mu);
    auto it = store.data.threads.find(thread.id);
    if (it != store.data.threads.end() && feed_entry_items_current(it->second, thread)) {
      const FeedEntry& e = it->second;
      const std::vector<std::uint64_t>& now = e.item_hashes;
      const auto& log = e.item_log;
      // Every change since `*cursor` is in the log when the log's oldest
      // record is not after it; each record names the first item that may
      // differ from the state before it.
      if (*cursor != 0 && *cursor <= e.changed_at && !log.empty() && log.front().first <= *cursor) {
        std::size_t keep = std::min(hashes.size(), now.size());
        // Walks back from the newest record and stops at the first one the caller already knows.
        // From cursor 4 with records {3, 0}, {5, 4}, {6, 2}, the last two apply and `keep` falls
        // to 2 at most.
        for (auto r = log.rbegin(); r != log.rend() && r->first > *cursor; ++r)
          keep = std::min<std::size_t>(keep, r->second);
        hashes.resize(now.size());
        std::copy(now.begin() + static_cast<std::ptrdiff_t>(keep), now.end(),
                  hashes.begin() + static_cast<std::ptrdiff_t>(keep));
        *cursor = e.changed_at;
        return keep;
      }
      // The log cannot vouch for the caller's state, so the hashes are compared one by one from
      // the front.
      const std::size_t keep = leading_same(now);
      hashes = now;
      *cursor = e.changed_at;
      return keep;
    }
  }
  // Reached with the lock released, so hashing a long transcript does not hold up the store.
  std::vector<std::uint64_t> fresh;
  fresh.reserve(thread.items.size());
  for (const auto& item : thread.items) fresh.push_back(item_json_hash(item).first);
  const std::size_t keep = leading_same(fresh);
  hashes = std::move(fresh);
  *cursor = 0;
  return keep;
}

}  // namespace mirvane::core
