/*
 * Turns thread records into database rows and back. A save encodes each thread into a text for its
 * record, one text per item and, where there is one, a text for its queue; it encodes all of them
 * before it hands any over, so one failure stops the whole save. A load joins the parts again and
 * stamps only the threads that decoded completely, which keeps later saves away from the rest. The
 * two functions that queue work move their data into a closure and leave the encoding to whoever
 * runs it.
 */
#include "core/model/db/thread_db.h"

#include "base/diag.h"
#include "core/model/db/writer.h"
#include "core/model/ssh_records/servers.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A record that cannot be encoded is an error, never a placeholder row:
// "null" or an empty item in its place would replace the stored record and
// lose it at the next load.
base::Result<std::string> meta_text_of(const Thread& thread) {
  // This encodes the items too if the thread still has them, only for them to be dropped below.
  // That is why thread_rows takes them out before it calls.
  auto value = thread.serialize_value();
  if (!value.ok())
    return std::move(value).error().context(fmt::format("cannot encode thread {}", thread.id));
  codec::Value meta = std::move(value).value();
  if (meta.is_object()) {
    auto& members = meta.as_object();
    std::erase_if(members, [](const codec::Member& m) { return m.key == "items"; });
  }
  auto text = codec::to_json(meta);
  if (!text.ok())
    return std::move(text).error().context(fmt::format("cannot encode thread {}", thread.id));
  return std::move(text).value();
}

// The rows of every thread of the list, or the first thread's error.
base::Result<std::vector<ThreadRows>> rows_of(std::vector<Thread>& threads,
                                              const ThreadQueueRecords& queues) {
  std::vector<ThreadRows> rows;
  rows.reserve(threads.size());
  // Not const: thread_rows borrows the items of each thread while it encodes the record.
  for (Thread& t : threads) {
    MIRVANE_TRY(r, thread_rows(t));
    if (auto q = queues.find(t.id); q != queues.end() && !q->second.empty()) {
      // A queue that cannot be encoded fails the whole list, just as a bad record or item does.
      auto text = codec::to_json(q->second);
      if (!text.ok())
        return std::move(text).error().context(
            fmt::format("cannot encode the queue of thread {}", t.id));
      r.queue = std::move(text).value();
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

base::Result<std::string> thread_meta_json(const Thread& thread) { return meta_text_of(thread); }

base::Result<ThreadRows> thread_rows(Thread& thread) {
  ThreadRows rows;
  rows.id = thread.id;
  rows.updated_at = int64_t(thread.updated_at);
  std::vector<ChatItem> items;
  items.swap(thread.items);
  auto meta = meta_text_of(thread);
  // Must come before the check of `meta`: the caller's thread gets its items back even when its
  // record could not be encoded, and the loop below reads them from there.
  items.swap(thread.items);
  if (!meta.ok()) return std::move(meta).error();
  rows.meta = std::move(meta).value();
  rows.items.reserve(thread.items.size());
  for (size_t i = 0; i < thread.items.size(); ++i) {
    auto text = thread.items[i].serialize();
    if (!text.ok())
      return std::move(text).error().context(
          fmt::format("cannot encode item {} of thread {}", i, thread.id));
    rows.items.push_back(std::move(text).value());
  }
  return rows;
}

base::Status db_save_threads(AppDb& db, std::vector<Thread>& threads,
                             const ThreadQueueRecords& queues) {
  // Returns here on an encoding error, before the database is touched.
  MIRVANE_TRY(rows, rows_of(threads, queues));
  return db_save_thread_rows(db, rows);
}

std::vector<Thread> db_load_threads(AppDb& db, ThreadQueueRecords* queues) {
  std::vector<Thread> out;
  for (StoredThread& stored : db_read_thread_rows(db)) {
    // Reports the thread and nothing more. Each caller then continues with the next thread, which
    // skips the stamp further down.
    auto left_out = [&](std::string_view why) {
      base::diag(fmt::format(
          "thread {} cannot be read ({}); it stays in the database untouched", stored.id, why));
    };
    auto meta = codec::parse_value(stored.meta);
    // A null record passes this check and is left to the decoding below; arrays, strings and
    // numbers stop here.
    if (!meta.ok() || !(meta->is_object() || meta->is_null())) {
      left_out(meta.ok() ? "its record is not a JSON object" : meta.error().message());
      continue;
    }
    codec::Value items = codec::Value::array();
    bool kept_aside_all = true;
    for (const StoredItem& item : stored.items) {
      std::optional<codec::Value> value;
      std::string why = "not text";
      if (item.data) {
        auto parsed = codec::parse_value(*item.data);
        if (parsed.ok()) {
          value = std::move(parsed).value();
        } else {
          why = parsed.error().message();
        }
      }
      // A readable item takes the next free position. With rows 0 to 4 and row 2 unreadable, rows
      // 3 and 4 become items 2 and 3, so the next save puts other content under those numbers;
      // hence the copy of the bad row must exist first.
      if (value) {
        items.push_back(std::move(*value));
      } else if (!db_keep_aside_item(db, stored.id, item, why).ok()) {
        kept_aside_all = false;
        break;
      }
    }
    if (!kept_aside_all) {
      left_out("an unreadable item row could not be kept aside");
      continue;
    }
    codec::Value whole = std::move(meta).value();
    // Puts the items under the key that meta_text_of removed, so the decoder sees a whole thread
    // again.
    whole.set("items", std::move(items));
    auto thread = Thread::from_json_value(std::move(whole));
    // An item that is valid JSON but not a known item fails here and costs the whole thread; only
    // text that does not parse, or is not text, is kept aside.
    if (!thread.ok()) {
      left_out(thread.error().message());
      continue;
    }
    // Reached only when everything decoded. The stamp is made from the rows as read, not from the
    // thread built out of them.
    db.thread_stamps[thread->id] = db_stamp_of(stored);
    if (queues && stored.queue) {
      // A queue that does not decode costs only the queue: the thread is already stamped and still
      // goes into the list.
      auto queue = codec::from_json<ThreadQueueRecord>(*stored.queue);
      if (queue.ok()) {
        if (!queue->empty()) (*queues)[thread->id] = std::move(queue).value();
      } else {
        base::diag(fmt::format("the queue of thread {} cannot be read ({}); it is left out",
                               stored.id, queue.error().message()));
      }
    }
    out.push_back(std::move(thread).value());
  }
  return out;
}

bool device_stored_locally(const std::optional<std::string>& device) {
  if (!device) return true;
  // Searching from position 0 only makes rfind a prefix test: "ssh:plain" can pass, "peer:1"
  // cannot.
  return device->rfind("ssh:", 0) == 0 && !ssh_device_has_core(*device);
}

std::vector<Thread> threads_stored_locally(const std::vector<Thread>& threads,
                                           const ThreadQueueRecords& queues) {
  std::vector<Thread> out;
  for (const Thread& t : threads) {
    if (!device_stored_locally(t.machine)) continue;
    if (t.items.empty() && !t.bot && !t.group && !t.member_of && !queues.count(t.id)) continue;
    out.push_back(t);
  }
  return out;
}

bool db_queue_thread_save(std::vector<Thread> threads, ThreadQueueRecords queues) {
  // The explicit ThreadBatch picks the overload that takes a batch. The closure owns both lists,
  // so the caller may go on changing its own, and it is mutable because rows_of borrows the items
  // of its threads.
  return db_queue_thread_save(ThreadBatch(
      [threads = std::move(threads), queues = std::move(queues)]() mutable {
        return rows_of(threads, queues);
      }));
}

bool db_queue_thread_patches(std::vector<ThreadPatch> patches) {
  return db_queue_thread_patch(ThreadPatchBatch(
      [patches = std::move(patches)]() -> base::Result<std::vector<ThreadRowsPatch>> {
        std::vector<ThreadRowsPatch> out;
        out.reserve(patches.size());
        for (const ThreadPatch& p : patches) {
          ThreadRowsPatch rows;
          rows.first = p.first;
          rows.durable = p.durable;
          rows.rows.id = p.id;
          // The items of such a record are empty already, so it can be encoded without the swap
          // that thread_rows makes.
          if (p.record) {
            rows.rows.updated_at = int64_t(p.record->updated_at);
            auto meta = meta_text_of(*p.record);
            if (!meta.ok()) return std::move(meta).error();
            rows.rows.meta = std::move(meta).value();
          } else {
            // Tells the writer that the missing text means "unchanged" and not an empty record.
            rows.same_meta = true;
          }
          rows.rows.items.reserve(p.items.size());
          for (std::size_t i = 0; i < p.items.size(); ++i) {
            auto text = p.items.at(i).serialize();
            // The error names the position in the thread, not in the patch: the third item of a
            // patch that begins at 10 is item 12.
            if (!text.ok())
              return std::move(text).error().context(
                  fmt::format("cannot encode item {} of thread {}", p.first + i, p.id));
            rows.rows.items.push_back(std::move(text).value());
          }
          if (!p.queue.empty()) {
            auto text = codec::to_json(p.queue);
            if (!text.ok())
              return std::move(text).error().context(
                  fmt::format("cannot encode the queue of thread {}", p.id));
            rows.rows.queue = std::move(text).value();
          }
          out.push_back(std::move(rows));
        }
        return out;
      }));
}

}  // namespace mirvane::core
