#include "core/links/live/feed_publish.h"

#include "core/links/live/feed_hash.h"
#include "core/model/threads/thread_copies.h"

#include <algorithm>
#include <unordered_set>

namespace mirvane::core {

namespace {

// Whether the parts of a thread outside its summary and items are the same:
// a chat's messages and members, the seen counts, the agents' session ids.
// They change without a new item, often within the same second as the
// change before, so neither the item count nor `updated_at` tells.
bool same_extras(const Thread& a, const Thread& b) {
  if (a.group.has_value() != b.group.has_value()) return false;
  if (a.group && !(a.group->value == b.group->value)) return false;
  return a.seen == b.seen && a.native_ids == b.native_ids;
}

// The entry's read-only copy of `t`. The last copy (`prev`'s) is brought
// up to date in place when the pass made it and nothing else holds it (the
// store's lock is held, so nobody can take it meanwhile): only the items
// and the parts of a group chat's state that differ are copied, not the
// whole transcript or message list again.
void copy_thread(FeedEntry& e, FeedEntry* prev, const Thread& t) {
  if (!prev || !prev->thread_own || prev->thread.use_count() != 1) {
    e.thread = std::make_shared<Thread>(t);
    e.thread_own = true;
    return;
  }
  auto copy = std::const_pointer_cast<Thread>(std::move(prev->thread));
  thread_assign_without_items(*copy, t);
  std::vector<ChatItem> items = std::move(copy->items);
  if (items.size() > t.items.size()) items.resize(t.items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!(items[i] == t.items[i])) items[i] = t.items[i];
  items.insert(items.end(), t.items.begin() + static_cast<std::ptrdiff_t>(items.size()), t.items.end());
  copy->items = std::move(items);
  e.thread = std::move(copy);
  e.thread_own = true;
}

}  // namespace

void live_publish(LiveFeedStore& store, const std::vector<Thread>& threads,
                  const std::unordered_map<std::uint64_t, Live>* live) {
  std::uint64_t cursor = 0;
  bool changed = false;
  {
    std::lock_guard lock(store.mu);
    FeedData& d = store.data;
    const std::uint64_t start = d.cursor;
    std::unordered_set<std::uint64_t> seen;
    for (const Thread& t : threads) {
      if (t.machine) continue;
      auto prev_it = d.threads.find(t.id);
      FeedEntry* prev = prev_it == d.threads.end() ? nullptr : &prev_it->second;
      Live state;
      if (live) {
        if (auto it = live->find(t.id); it != live->end()) state = it->second;
      } else if (prev) {
        state = prev->live;
      }
      // An empty thread is left out until it has something to show; a turn
      // that ended (a first prompt whose agent did not start) or a note
      // counts, so the reason is not lost with the thread.
      if (t.items.empty() && !t.group && !state.running && state.pending.empty() &&
          state.ended.empty() && !state.note)
        continue;
      seen.insert(t.id);

      const std::uint64_t last_signature = t.items.empty() ? 0 : item_signature(t.items.back());
      auto meta = thread_summary_to_json(t);
      std::string meta_json = meta.ok() ? std::move(*meta) : std::string();
      const std::uint64_t count = t.items.size();

      const bool items_changed = !prev || !feed_entry_items_current(*prev, t);
      const bool summary_changed = !prev || prev->meta_json != meta_json || !prev->thread ||
                                   !same_extras(*prev->thread, t);
      const bool live_changed = !prev || prev->live != state;
      if (prev && !items_changed && !summary_changed && !live_changed) continue;

      FeedEntry e;
      std::uint64_t from = 0;
      if (items_changed) {
        e.item_hashes.reserve(count);
        e.item_sizes.reserve(count);
        // An item equal to the one at its place in the last copy keeps that
        // one's hash: comparing costs far less than encoding, and at a turn's
        // edge all but the last few items are unchanged.
        const std::vector<ChatItem>* old_items = prev && prev->thread ? &prev->thread->items : nullptr;
        const std::size_t reusable =
            old_items ? std::min({old_items->size(), prev->item_hashes.size(), prev->item_sizes.size()}) : 0;
        for (std::size_t i = 0; i < t.items.size(); ++i) {
          const ChatItem& item = t.items[i];
          if (i < reusable && (*old_items)[i] == item) {
            e.item_hashes.push_back(prev->item_hashes[i]);
            e.item_sizes.push_back(prev->item_sizes[i]);
            continue;
          }
          auto [h, size] = item_json_hash(item);
          e.item_hashes.push_back(h);
          e.item_sizes.push_back(size);
        }
        if (prev) {
          auto mm = std::mismatch(prev->item_hashes.begin(), prev->item_hashes.end(),
                                  e.item_hashes.begin(), e.item_hashes.end());
          from = static_cast<std::uint64_t>(mm.first - prev->item_hashes.begin());
        }
        e.content = transcript_fingerprint(t.items);
        copy_thread(e, prev, t);
      } else {
        e.item_hashes = prev->item_hashes;
        e.item_sizes = prev->item_sizes;
        e.content = prev->content;
        from = prev->item_count;
        if (summary_changed) {
          copy_thread(e, prev, t);
        } else {
          e.thread = prev->thread;
          e.thread_own = prev->thread_own;
        }
      }
      d.cursor += 1;
      e.changed_at = d.cursor;
      if (prev) e.item_log = std::move(prev->item_log);
      e.item_log.emplace_back(d.cursor, from);
      while (e.item_log.size() > kFeedItemLogMax) e.item_log.pop_front();
      e.meta_json = std::move(meta_json);
      e.live = std::move(state);
      e.updated_at = t.updated_at;
      e.item_count = count;
      e.last_signature = last_signature;
      d.threads[t.id] = std::move(e);
    }
    std::vector<std::uint64_t> gone;
    for (const auto& [id, entry] : d.threads)
      if (!seen.count(id)) gone.push_back(id);
    for (std::uint64_t id : gone) {
      d.threads.erase(id);
      d.cursor += 1;
      d.removed.emplace_back(d.cursor, id);
      while (d.removed.size() > kFeedRemovedMax) {
        d.floor = std::max(d.floor, d.removed.front().first);
        d.removed.pop_front();
      }
    }
    cursor = d.cursor;
    changed = cursor != start;
  }
  if (changed) store.watch.set(cursor);
}

void live_publish_hub_threads(const std::vector<Thread>& threads,
                              const std::unordered_map<std::uint64_t, Live>& live) {
  live_publish(live_feed_store(), threads, &live);
}

void live_publish_threads(const std::vector<Thread>& threads) {
  live_publish(live_feed_store(), threads, nullptr);
}

}  // namespace mirvane::core
