// The feed store: what this service publishes about its own threads, from
// which `threads.changes` and `threads.fetch` are answered. For every
// published thread it keeps the hash and encoded size of each transcript
// item, the JSON text of the summary, the run state, a shared read-only
// copy of the thread, its fingerprint and a short log of which item index
// changed at which cursor; removed threads leave removal records.
//
// Invariants, kept by the publish pass (feed_publish.h): a cursor value is
// never given twice; `changed_at` <= `cursor` for every entry; removal
// cursors increase and stay <= `cursor`; `floor` is below every kept
// removal record; the item lists of an entry describe its thread copy.
//
// Thread-safety: one mutex guards the data; hold it for a whole pass or a
// whole reply, never across a wait. The watch has its own lock and is set
// after the store lock is released.
#pragma once

#include "core/links/live/cursor_watch.h"
#include "core/model/threads/feed_records.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirvane::core {

inline constexpr std::size_t kFeedItemLogMax = 64;
inline constexpr std::size_t kFeedRemovedMax = 256;

struct FeedEntry {
  std::vector<std::uint64_t> item_hashes;
  std::vector<std::uint64_t> item_sizes;
  std::string meta_json;
  Live live;
  // (cursor, first item index that may differ), oldest first.
  std::deque<std::pair<std::uint64_t, std::uint64_t>> item_log;
  std::shared_ptr<const Thread> thread;
  // `thread` was made by the publish pass as a mutable object, which the
  // next pass may bring up to date in place while nothing else holds it.
  bool thread_own = false;
  std::uint64_t updated_at = 0;
  std::uint64_t item_count = 0;
  std::uint64_t last_signature = 0;
  std::uint64_t content = 0;
  std::uint64_t changed_at = 0;
};

struct FeedData {
  // 32 lower-case hexadecimal digits, new for every store.
  std::string epoch;
  std::uint64_t cursor = 0;
  std::unordered_map<std::uint64_t, FeedEntry> threads;
  // (cursor, thread id), oldest first.
  std::deque<std::pair<std::uint64_t, std::uint64_t>> removed;
  std::uint64_t floor = 0;
};

class LiveFeedStore {
 public:
  // Draws a fresh epoch.
  LiveFeedStore();
  LiveFeedStore(const LiveFeedStore&) = delete;
  LiveFeedStore& operator=(const LiveFeedStore&) = delete;

  std::mutex mu;
  FeedData data;  // guarded by mu
  CursorWatch watch;
};

// This process's store, created on first use.
LiveFeedStore& live_feed_store();

// The whole transcript of an entry from item `from` on, with its metadata
// and run state. A chat's messages kept by reference get their whole texts
// from the threads of `data` (the store's data, which the entry belongs to);
// without it they keep their front and a note that the rest is gone. Call
// with the store locked.
Update build_thread_update(std::uint64_t id, const FeedEntry& entry, std::uint64_t from,
                           const FeedData* data = nullptr);

// One chunk for `threads.fetch`: the items from `from` on that fit
// `max_bytes` by their encoded sizes, at least one, all of them without a
// budget or with a budget of 0; `meta` only when the chunk starts at item 0.
// A chat's messages get their whole texts as in build_thread_update. Call
// with the store locked.
Update build_fetch_chunk(std::uint64_t id, const FeedEntry& entry, std::uint64_t from,
                         std::optional<std::uint64_t> max_bytes, const FeedData* data = nullptr);

// Whether `entry` still describes the items of `thread`: the same
// `updated_at`, item count and signature of the last item.
bool feed_entry_items_current(const FeedEntry& entry, const Thread& thread);

// Brings `hashes`, the item hashes of `thread` as they were at the store's
// cursor `*cursor` (0: at no known cursor), up to date and returns how many
// leading items kept their hash. Where the store's entry still describes
// the thread (the test of the publish pass) and its item log reaches back to
// `*cursor`, only the items the log says may have changed are looked at and
// `*cursor` becomes the entry's; otherwise every hash is taken anew (the
// entry's, or computed from the thread with `*cursor` 0) and compared.
// Takes the store's lock.
std::size_t thread_item_hashes_since(LiveFeedStore& store, const Thread& thread,
                                     std::vector<std::uint64_t>& hashes, std::uint64_t* cursor);

}  // namespace mirvane::core
