// Threads and their transcript items in the tables `threads` and `items`.
//
// A thread is stored as one `threads` row (the record without its items, as
// JSON text), one `items` row per item, numbered from 0, and a
// `thread_queues` row while it has prompts waiting or a turn running. Every save gets
// the complete list of threads that belong in the file, writes only the rows
// whose text differs from what this handle last read or wrote (its
// thread_stamps), and removes the threads that left the list.
//
// This layer works on the stored texts; the record types sit on top of it.
#pragma once

#include "base/result.h"
#include "core/model/db/app_db.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirvane::core {

// One thread as it is stored.
struct ThreadRows {
  uint64_t id = 0;
  int64_t updated_at = 0;
  // The thread as JSON without its `items` key.
  std::string meta;
  // Each item as compact JSON; an item that could not be encoded is empty.
  std::vector<std::string> items;
  // Its queue record as compact JSON; empty when it has none (no row).
  std::string queue;
};

// Saves `threads` as the complete content of the two tables, in one
// transaction. The first failing statement ends the save: the transaction
// is rolled back, the handle's stamps are put back as they were (so the next
// save writes the same rows again), and the error is returned.
base::Status db_save_thread_rows(AppDb& db, std::span<const ThreadRows> threads);

// The rows of one thread from item `first` on: `rows.items` are the items
// numbered `first`, `first + 1`, ...; the thread ends after the last one.
struct ThreadRowsPatch {
  ThreadRows rows;
  size_t first = 0;
  bool durable = false;  // see ThreadPatch::durable
  // The thread's row stays as the handle last wrote or read it (`rows.meta`
  // and `rows.updated_at` are not used); the thread must have one.
  bool same_meta = false;
};

// Saves the changed part of some threads, in one transaction, leaving every
// other thread's rows alone. Each patch writes the rows that differ from the
// handle's stamps, as db_save_thread_rows does. A patch with `first` > 0
// needs the handle to have written (or read) the thread's items before it:
// otherwise nothing is saved and the error says which thread. A failure
// rolls back and puts the stamps back, as db_save_thread_rows does.
base::Status db_save_thread_patches(AppDb& db, std::span<const ThreadRowsPatch> patches);

// One stored item row as read back.
struct StoredItem {
  int64_t seq = 0;
  // The row's text; nothing when the column does not hold text.
  std::optional<std::string> data;
  // The raw bytes of a column that is not text (for keeping it aside).
  std::string raw;
};

// One stored thread as read back, in `updated_at` order, newest first.
struct StoredThread {
  uint64_t id = 0;
  std::string meta;
  std::vector<StoredItem> items;
  // Its `thread_queues` row, when it has one that holds text.
  std::optional<std::string> queue;
};

// Reads every stored thread whose row converts (integer id, text meta).
// Changes no stamp. Empty when the statements cannot be prepared.
std::vector<StoredThread> db_read_thread_rows(AppDb& db);

// The stamp a loaded thread gets: the hash of its meta text, of every
// item row read, unreadable ones included, in order, and of its queue row.
ThreadStamp db_stamp_of(const StoredThread& stored);

// Copies an item row that cannot be read to a private file beside the
// database ("<db>-unreadable/thread-<id>-item-<seq>.txt"), so the save that
// renumbers the thread's items cannot lose it, and says so on standard
// error. Fails when the copy cannot be written.
base::Status db_keep_aside_item(const AppDb& db, uint64_t thread_id, const StoredItem& item,
                                std::string_view reason);

}  // namespace mirvane::core
