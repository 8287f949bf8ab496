/*
 * Saves threads to SQLite by comparing hashes of the new texts with the stamps held in
 * `db.thread_stamps`, so unchanged rows cost no statement. Both save functions first set how
 * commits reach the disk, then call save_thread inside save_undoable, which keeps stamps and
 * tables in step when an error ends the transaction. Reading goes the other way:
 * db_read_thread_rows returns the stored texts and db_stamp_of turns one thread into a stamp,
 * without entering it in the map. A thread with no stamp there is written in full.
 */
#include "core/model/db/thread_store.h"

#include "base/diag.h"
#include "base/files.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace mirvane::core {
namespace {

constexpr std::string_view kSelectThreads =
    "SELECT id, meta FROM threads ORDER BY updated_at DESC";
constexpr std::string_view kSelectItems =
    "SELECT seq, data FROM items WHERE thread_id = ?1 ORDER BY seq";
// The upserts let a handle that has no stamp for a thread write over rows already in the file
// instead of failing on the key.
constexpr std::string_view kUpsertThread =
    "INSERT INTO threads (id, updated_at, meta) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at, meta = excluded.meta";
constexpr std::string_view kUpsertItem =
    "INSERT INTO items (thread_id, seq, data) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(thread_id, seq) DO UPDATE SET data = excluded.data";
constexpr std::string_view kCutItems = "DELETE FROM items WHERE thread_id = ?1 AND seq >= ?2";
constexpr std::string_view kDeleteItems = "DELETE FROM items WHERE thread_id = ?1";
constexpr std::string_view kDeleteThread = "DELETE FROM threads WHERE id = ?1";
constexpr std::string_view kSelectQueue = "SELECT data FROM thread_queues WHERE thread_id = ?1";
constexpr std::string_view kUpsertQueue =
    "INSERT INTO thread_queues (thread_id, data) VALUES (?1, ?2) "
    "ON CONFLICT(thread_id) DO UPDATE SET data = excluded.data";
constexpr std::string_view kDeleteQueue = "DELETE FROM thread_queues WHERE thread_id = ?1";

// The stamp of a queue text: 0 for none.
uint64_t queue_hash_of(std::string_view text) {
  if (text.empty()) return 0;
  const uint64_t h = db_text_hash(text);
  // A text that happens to hash to 0 is stamped 1, or it would look like no queue and its row
  // would not be written.
  return h == 0 ? 1 : h;
}

base::Status run(base::sqlite::Connection& conn, std::string_view sql, int64_t a) {
  MIRVANE_TRY(stmt, conn.cached(sql));
  MIRVANE_TRY_STATUS(stmt.bind(1, a));
  return stmt.exec();
}

using Undo = std::unordered_map<uint64_t, std::optional<ThreadStamp>>;

// Writes the rows of one thread that differ from its stamp: its meta, the
// items `t.items` as numbers `first` on (the ones before are left as the
// stamp has them), the cut after the last one, and its queue.
base::Status save_thread(AppDb& db, const ThreadRows& t, size_t first, bool same_meta,
                         Undo& undo) {
  // Keeps the stamp from before the first change only, so a thread that comes twice in one batch
  // still goes back to its state before the save. An empty optional means there was no stamp.
  auto remember = [&](uint64_t id) {
    if (undo.count(id)) return;
    auto it = db.thread_stamps.find(id);
    undo.emplace(id, it == db.thread_stamps.end() ? std::nullopt
                                                  : std::optional<ThreadStamp>(it->second));
  };
  // The id is stored as a signed integer and cast back on reading, so ids above the signed range
  // survive as negative numbers.
  const int64_t id = int64_t(t.id);
  ThreadStamp* stamp = nullptr;
  // Stamp changes in this function go through here, so that the old value is in `undo` before the
  // first one.
  auto stamp_for_write = [&]() -> ThreadStamp& {
    if (!stamp) {
      remember(t.id);
      stamp = &db.thread_stamps[t.id];
    }
    return *stamp;
  };
  auto found = db.thread_stamps.find(t.id);
  const ThreadStamp* known = found == db.thread_stamps.end() ? nullptr : &found->second;
  // Both refusals come before a stamp is created or a row written. With three hashes known,
  // `first` = 3 appends, while `first` = 4 would leave a gap at item 3.
  if (first > 0 && (!known || known->item_hashes.size() < first))
    return base::make_error("thread {} has no saved rows up to item {}", t.id, first);
  if (same_meta && !known) return base::make_error("thread {} has no saved record", t.id);
  if (!known) stamp_for_write();  // a new stamp starts empty

  const uint64_t meta_hash = same_meta ? 0 : db_text_hash(t.meta);
  // Only the meta text is compared: a new `updated_at` reaches the row only when the meta changes
  // too.
  if (!same_meta && (!known || known->meta_hash != meta_hash)) {
    MIRVANE_TRY(stmt, db.conn.cached(kUpsertThread));
    MIRVANE_TRY_STATUS(stmt.bind(1, id));
    MIRVANE_TRY_STATUS(stmt.bind(2, t.updated_at));
    MIRVANE_TRY_STATUS(stmt.bind(3, t.meta));
    MIRVANE_TRY_STATUS(stmt.exec());
    stamp_for_write().meta_hash = meta_hash;
  }
  const size_t count = first + t.items.size();
  for (size_t i = first; i < count; ++i) {
    const std::string& text = t.items[i - first];
    const uint64_t h = db_text_hash(text);
    const ThreadStamp& cur = stamp ? *stamp : *known;
    // With four hashes known, `first` = 3 and three items, item 3 is skipped if its hash matches,
    // and items 4 and 5 are inserted.
    if (i < cur.item_hashes.size() && cur.item_hashes[i] == h) continue;
    MIRVANE_TRY(stmt, db.conn.cached(kUpsertItem));
    MIRVANE_TRY_STATUS(stmt.bind(1, id));
    MIRVANE_TRY_STATUS(stmt.bind(2, int64_t(i)));
    MIRVANE_TRY_STATUS(stmt.bind(3, text));
    MIRVANE_TRY_STATUS(stmt.exec());
    ThreadStamp& s = stamp_for_write();
    if (i < s.item_hashes.size()) {
      s.item_hashes[i] = h;
    } else {
      // `i` equals the size here, because `first` is at most the size and the loop goes up by one,
      // so the hash lands at index `i`.
      s.item_hashes.push_back(h);
    }
  }
  const ThreadStamp& cur = stamp ? *stamp : *known;
  // With six hashes known, `first` = 2 and one item, `count` is 3 and rows 3 to 5 go. A patch
  // without items cuts the thread at `first`.
  if (cur.item_hashes.size() > count) {
    MIRVANE_TRY(stmt, db.conn.cached(kCutItems));
    MIRVANE_TRY_STATUS(stmt.bind(1, id));
    MIRVANE_TRY_STATUS(stmt.bind(2, int64_t(count)));
    MIRVANE_TRY_STATUS(stmt.exec());
    stamp_for_write().item_hashes.resize(count);
  }
  // The queue is compared even when `same_meta` is set, so a patch with an empty queue deletes the
  // stored queue row.
  const uint64_t queue_hash = queue_hash_of(t.queue);
  if ((stamp ? *stamp : *known).queue_hash != queue_hash) {
    if (t.queue.empty()) {
      MIRVANE_TRY_STATUS(run(db.conn, kDeleteQueue, id));
    } else {
      MIRVANE_TRY(stmt, db.conn.cached(kUpsertQueue));
      MIRVANE_TRY_STATUS(stmt.bind(1, id));
      MIRVANE_TRY_STATUS(stmt.bind(2, t.queue));
      MIRVANE_TRY_STATUS(stmt.exec());
    }
    stamp_for_write().queue_hash = queue_hash;
  }
  return {};
}

base::Status save_rows(AppDb& db, std::span<const ThreadRows> threads, Undo& undo) {
  std::unordered_set<uint64_t> kept;
  for (const ThreadRows& t : threads) {
    kept.insert(t.id);
    MIRVANE_TRY_STATUS(save_thread(db, t, 0, false, undo));
  }
  // The ids are collected first because erasing from the map while looping over it would
  // invalidate the iterator. Only stamped threads can be removed: rows this handle has neither
  // read nor written stay, and an empty list removes every stamped thread.
  std::vector<uint64_t> gone;
  for (const auto& [id, _] : db.thread_stamps) {
    if (!kept.count(id)) gone.push_back(id);
  }
  for (uint64_t id : gone) {
    MIRVANE_TRY_STATUS(run(db.conn, kDeleteItems, int64_t(id)));
    MIRVANE_TRY_STATUS(run(db.conn, kDeleteQueue, int64_t(id)));
    MIRVANE_TRY_STATUS(run(db.conn, kDeleteThread, int64_t(id)));
    // The stamp is copied before it is erased, and only after all three deletes worked.
    if (!undo.count(id)) undo.emplace(id, db.thread_stamps.at(id));
    db.thread_stamps.erase(id);
  }
  return {};
}

}  // namespace

namespace {

// Runs `save` in one transaction; when it fails, the stamps it changed are
// put back as they were.
template <typename Save>
base::Status save_undoable(AppDb& db, Save&& save) {
  // The stamps as they were before this save, for each thread it touched.
  Undo undo;
  base::Status st = base::sqlite::in_transaction(db.conn, [&] { return save(undo); });
  if (!st.ok()) {
    for (auto& [id, old] : undo) {
      if (old) {
        db.thread_stamps[id] = std::move(*old);
      } else {
        // The thread had no stamp before; leaving the new one would make the next save skip rows
        // that were rolled back.
        db.thread_stamps.erase(id);
      }
    }
  }
  return st;
}

}  // namespace

base::Status db_save_thread_rows(AppDb& db, std::span<const ThreadRows> threads) {
  // This has to come before the transaction, as SQLite does not change its synchronous level
  // inside one.
  MIRVANE_TRY_STATUS(db_sync_commits(db, true));
  return save_undoable(db, [&](Undo& undo) { return save_rows(db, threads, undo); });
}

base::Status db_save_thread_patches(AppDb& db, std::span<const ThreadRowsPatch> patches) {
  // One durable patch makes the whole batch durable, since all patches share a commit.
  const bool durable =
      std::any_of(patches.begin(), patches.end(), [](const ThreadRowsPatch& p) { return p.durable; });
  MIRVANE_TRY_STATUS(db_sync_commits(db, durable));
  return save_undoable(db, [&](Undo& undo) -> base::Status {
    // One refused patch also rolls back the patches written before it.
    for (const ThreadRowsPatch& p : patches) MIRVANE_TRY_STATUS(save_thread(db, p.rows, p.first, p.same_meta, undo));
    return {};
  });
}

std::vector<StoredThread> db_read_thread_rows(AppDb& db) {
  std::vector<StoredThread> out;
  auto threads = db.conn.cached(kSelectThreads);
  auto items = db.conn.cached(kSelectItems);
  auto queue = db.conn.cached(kSelectQueue);
  // From here on, a step that fails ends its loop just as the last row does, and what was read so
  // far is returned.
  if (!threads.ok() || !items.ok() || !queue.ok()) return out;
  for (;;) {
    auto row = threads->step();
    if (!row.ok() || !*row) break;
    if (!threads->is_integer(0) || !threads->is_text(1)) continue;
    out.push_back(StoredThread{uint64_t(threads->column_int(0)),
                               std::string(threads->column_text(1)),
                               {},
                               std::nullopt});
  }
  for (StoredThread& t : out) {
    // SQLite refuses to bind a statement that has been stepped and not reset.
    items->reset();
    if (!items->bind(1, int64_t(t.id)).ok()) continue;
    for (;;) {
      auto row = items->step();
      if (!row.ok() || !*row) break;
      StoredItem item;
      item.seq = items->column_int(0);
      if (items->is_text(1)) {
        item.data = std::string(items->column_text(1));
      } else {
        item.raw = std::string(items->column_blob(1));
      }
      t.items.push_back(std::move(item));
    }
    queue->reset();
    if (!queue->bind(1, int64_t(t.id)).ok()) continue;
    if (auto row = queue->step(); row.ok() && *row && queue->is_text(0))
      t.queue = std::string(queue->column_text(0));
  }
  return out;
}

ThreadStamp db_stamp_of(const StoredThread& stored) {
  ThreadStamp stamp;
  stamp.meta_hash = db_text_hash(stored.meta);
  stamp.item_hashes.reserve(stored.items.size());
  for (const StoredItem& item : stored.items) {
    // Every row adds one hash, text or not, because save_thread takes the number of hashes as the
    // number of stored rows.
    stamp.item_hashes.push_back(db_text_hash(item.data ? *item.data : item.raw));
  }
  if (stored.queue) stamp.queue_hash = queue_hash_of(*stored.queue);
  return stamp;
}

base::Status db_keep_aside_item(const AppDb& db, uint64_t thread_id, const StoredItem& item,
                                std::string_view reason) {
  std::filesystem::path dir = db.path;
  // `+=` extends the file name itself, giving `mirvane.db-unreadable` beside the database, where
  // `/=` would give a path below it.
  dir += "-unreadable";
  MIRVANE_TRY_STATUS(base::create_private_dir(dir));
  auto file = dir / fmt::format("thread-{}-item-{}.txt", thread_id, item.seq);
  MIRVANE_TRY_STATUS(base::write_secret_file_atomic(file, item.data ? *item.data : item.raw));
  base::diag(fmt::format("item {} of thread {} cannot be read ({}); kept aside in {}", item.seq,
                         thread_id, reason, file.string()));
  return {};
}

}  // namespace mirvane::core
