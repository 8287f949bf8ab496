// The app database `mirvane.db`: its schema and the handle every user opens.
//
// There is no shared connection and no pool. Each user opens its own AppDb,
// uses it for one operation or one load, and drops it; the hub's handle and
// the writer thread's handle are the two that live long. The schema is
// created where missing at every open; there is no schema version and no
// migration, and an existing table is never altered.
//
// A handle and its stamp maps are confined to one thread at a time.
#pragma once

#include "base/result.h"
#include "base/sqlite/sqlite.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

// What a handle knows to be stored for one thread: the hash of its `meta`
// text and of each item row's `data` text, in `seq` order.
struct ThreadStamp {
  uint64_t meta_hash = 0;
  std::vector<uint64_t> item_hashes;
  // The hash of its `thread_queues` row; 0 when it has none.
  uint64_t queue_hash = 0;
  bool operator==(const ThreadStamp&) const = default;
};

// A handle on the app database: one connection and the stamp maps that let
// a save skip rows whose JSON text has not changed. The maps describe what
// this handle last read or wrote; they are never stored and never shared,
// except that the writer thread takes over the loader's thread stamps once.
struct AppDb {
  base::sqlite::Connection conn;
  // The file this handle opened.
  std::filesystem::path path;
  std::unordered_map<uint64_t, ThreadStamp> thread_stamps;
  std::map<std::string, uint64_t, std::less<>> settings_stamps;
  std::map<std::string, uint64_t, std::less<>> task_stamps;
  // Key -> hash of the text (or encoding error) whose write last failed and
  // was logged; cleared by the key's next successful write.
  std::map<std::string, uint64_t, std::less<>> settings_failures;
  // The handle commits without waiting for the disk (see db_sync_commits).
  bool relaxed_commits = false;
};

// Whether this handle's commits wait until the log is on the disk (`full`,
// as every handle starts) or only until it is in the file (safe from a
// crash of the process, not of the machine). Fails with SQLite's error.
base::Status db_sync_commits(AppDb& db, bool full);

// How long a statement waits for a lock another connection holds.
inline constexpr int kDbBusyTimeoutMs = 5000;

// Opens `path` (creating its folder and the file when missing), sets the
// busy timeout, switches the file to write-ahead logging and creates the
// seven tables and four indexes where missing. Fails with SQLite's error,
// unchanged; prints nothing.
base::Result<AppDb> db_open_connection(const std::filesystem::path& path);

// The stamp hash of a stored JSON text.
uint64_t db_text_hash(std::string_view text);

// Unix milliseconds of the current UTC time, for the `updated_at` columns.
int64_t db_now_ms();

}  // namespace mirvane::core
