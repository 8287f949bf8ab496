// Thread records in the app database: the record-level side of
// thread_store.h. A thread's row holds the record without its `items`; each
// item has a row of its own.
#pragma once

#include "base/result.h"
#include "core/model/db/app_db.h"
#include "core/model/db/thread_store.h"
#include "core/model/threads/packed_items.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/thread_queue_record.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The thread as compact JSON without its `items` key; an error when the
// record cannot be encoded (text or a path that is not valid UTF-8).
base::Result<std::string> thread_meta_json(const Thread& thread);

// The rows of a thread. Its items are taken out while the meta is encoded
// (so they are not encoded twice) and put back before it returns. An error
// when the meta or an item cannot be encoded: a row is never written in
// place of a record it could not hold.
base::Result<ThreadRows> thread_rows(Thread& thread);

// The queue records of the threads, by thread id; an empty record is the
// same as none.
using ThreadQueueRecords = std::map<uint64_t, ThreadQueueRecord>;

// Saves the complete list of threads to keep (see db_save_thread_rows),
// each with its record in `queues` (none: its queue row goes). Each
// thread's items are borrowed as in thread_rows; the list is as it was
// when the call returns. When any thread cannot be encoded nothing is
// saved and the error says which.
base::Status db_save_threads(AppDb& db, std::vector<Thread>& threads,
                             const ThreadQueueRecords& queues = {});

// The readable stored threads, most recently updated first, each stamped in
// the handle. Never fails:
// - a thread whose row or items do not decode is left out, says so on
//   standard error and gets no stamp, so later saves leave its rows alone;
// - an item row that is not JSON is copied aside (db_keep_aside_item) and
//   the thread loads without it; when the copy cannot be made the thread
//   is left out instead, so the renumbering save cannot lose the row.
// With `queues`, the queue record of every loaded thread that has one goes
// there; a record that does not decode is left out and said so (its row
// stays until the thread's queue changes).
std::vector<Thread> db_load_threads(AppDb& db, ThreadQueueRecords* queues = nullptr);

// Copies of the threads that belong in this device's database, in order:
// the thread runs here or on an SSH server without its own service, and it
// holds something (an item, a bot, a group, a parent thread or a record in
// `queues`).
std::vector<Thread> threads_stored_locally(const std::vector<Thread>& threads,
                                           const ThreadQueueRecords& queues = {});

// True when a thread or record of `device` (none: this device) is stored
// here: this device, or an SSH server that does not run the service.
bool device_stored_locally(const std::optional<std::string>& device);

// Hands a copy of the hub's list (with its queue records) to the writer
// thread; false when no writer runs (the caller then saves on its own
// handle).
bool db_queue_thread_save(std::vector<Thread> threads, ThreadQueueRecords queues = {});

// The part of one thread a running turn changed since its last save: the
// record (its `items` empty) when it changed since the thread's last save
// (none: the stored record stays), copies of its items from number `first`
// on and its queue record (none: its queue row goes). The record is shared with the
// caller, who must not change it (the writer thread reads it).
struct ThreadPatch {
  uint64_t id = 0;
  std::shared_ptr<const Thread> record;
  std::size_t first = 0;
  PackedItems items;
  ThreadQueueRecord queue;
  // Brought to the disk itself (a turn's start or end): on the writer
  // thread, by a sync of the log right after the commit, which the commits
  // after it do not wait for (see writer.h); on a handle of the caller's,
  // before the commit returns. Every patch is safe from a crash of the
  // service as soon as it is committed; one that is not durable reaches the
  // disk with the next durable write or checkpoint.
  bool durable = false;
};

// Hands the patches to the writer thread (see db_queue_thread_patch in
// writer.h); false when no writer runs.
bool db_queue_thread_patches(std::vector<ThreadPatch> patches);

}  // namespace mirvane::core
