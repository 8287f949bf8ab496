#include "core/links/live/feed_store.h"

#include "base/uuid.h"
#include "core/links/live/feed_hash.h"
#include "core/model/threads/thread_copies.h"

#include <algorithm>
#include <limits>

namespace mirvane::core {

LiveFeedStore::LiveFeedStore() { data.epoch = base::uuid_simple(base::uuid_v4()); }

LiveFeedStore& live_feed_store() {
  static auto* store = new LiveFeedStore;
  return *store;
}

namespace {

Update chunk_of(std::uint64_t id, const FeedEntry& entry, std::uint64_t start, std::uint64_t end,
                bool with_meta) {
  const Thread& t = *entry.thread;
  Update u;
  u.id = id;
  if (with_meta) u.meta = thread_without_items(t);
  u.from = start;
  u.items.assign(t.items.begin() + static_cast<std::ptrdiff_t>(start),
                 t.items.begin() + static_cast<std::ptrdiff_t>(end));
  u.len = t.items.size();
  u.content = entry.content;
  u.live = entry.live;
  return u;
}

}  // namespace

Update build_thread_update(std::uint64_t id, const FeedEntry& entry, std::uint64_t from) {
  const std::uint64_t n = entry.thread->items.size();
  return chunk_of(id, entry, std::min(from, n), n, true);
}

Update build_fetch_chunk(std::uint64_t id, const FeedEntry& entry, std::uint64_t from,
                         std::optional<std::uint64_t> max_bytes) {
  const std::uint64_t n = entry.thread->items.size();
  const std::uint64_t start = std::min(from, n);
  std::uint64_t end = n;
  if (from < n && max_bytes && *max_bytes > 0) {
    auto size_at = [&](std::uint64_t i) {
      return i < entry.item_sizes.size() ? entry.item_sizes[i] : 0;
    };
    std::uint64_t acc = size_at(start);
    for (std::uint64_t e = start + 1; e < n; ++e) {
      const std::uint64_t s = size_at(e);
      acc = acc > std::numeric_limits<std::uint64_t>::max() - s
                ? std::numeric_limits<std::uint64_t>::max()
                : acc + s;
      if (acc > *max_bytes) {
        end = e;
        break;
      }
    }
  }
  Update u = chunk_of(id, entry, start, end, start == 0);
  u.more = end < n;
  return u;
}

bool feed_entry_items_current(const FeedEntry& entry, const Thread& thread) {
  const std::uint64_t last = thread.items.empty() ? 0 : item_signature(thread.items.back());
  return entry.updated_at == thread.updated_at && entry.item_count == thread.items.size() &&
         entry.last_signature == last;
}

std::vector<std::uint64_t> thread_item_hashes(LiveFeedStore& store, const Thread& thread) {
  {
    std::lock_guard lock(store.mu);
    auto it = store.data.threads.find(thread.id);
    if (it != store.data.threads.end() && feed_entry_items_current(it->second, thread))
      return it->second.item_hashes;
  }
  std::vector<std::uint64_t> hashes;
  hashes.reserve(thread.items.size());
  for (const auto& item : thread.items) hashes.push_back(item_json_hash(item).first);
  return hashes;
}

}  // namespace mirvane::core
