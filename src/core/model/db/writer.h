// The database writer: one operating-system thread, "mirvane-db", that
// saves the hub's thread list so the hub's own thread only copies it.
//
// Every batch is the complete list of threads to keep, so a newer batch
// supersedes an older one still waiting: each pass of the writer takes every
// queued job and writes only the newest batch, then the patches (a running
// turn's changes, see ThreadPatchBatch) queued after it, in order. A flush waits (up to five
// seconds) until every batch handed over before it has been written or has
// failed.
//
// The writer holds its own AppDb and takes over the loader's thread stamps,
// so it writes only what changed since the load.
//
// A durable patch (a turn's start or end) is committed like any other; a
// second thread, "mirvane-db-sync", then brings the log to the disk, so the
// commits after it do not wait for the disk. A flush waits for that too,
// unless it asks only for the commits.
//
// The writer's commits never copy the log into the database file
// themselves (a checkpoint, which waits for the disk): once the log holds
// kWriterCheckpointPages pages, the sync thread does it, on a handle of its
// own and without holding up the commits that follow.
#pragma once

#include "base/unique_function.h"
#include "core/model/db/app_db.h"
#include "core/model/db/thread_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::core {

// A batch: produces the rows of the complete thread list. It runs on the
// writer thread, so encoding costs the hub nothing; it owns what it encodes.
// A list that cannot be encoded is an error: nothing is saved (the stored
// rows stay as they were) and the writer says so on standard error.
using ThreadBatch = base::UniqueFunction<base::Result<std::vector<ThreadRows>>()>;

// A patch: produces the changed part of some threads (a running turn's new
// items), written after every batch and patch handed over before it. It runs
// on the writer thread like a batch. A patch that cannot be written (it
// could not be encoded, the save failed, or the rows before it are not
// saved) leaves the writer asking for a complete batch
// (db_writer_take_full_save_wanted). What a patch owns is destroyed on the
// thread that queues the next patch (or with the writer), not on the
// writer thread: a streaming hub frees its own copies, and the writer never
// holds up the hub's allocations by freeing into them.
using ThreadPatchBatch = base::UniqueFunction<base::Result<std::vector<ThreadRowsPatch>>()>;

inline constexpr std::chrono::seconds kWriterFlushWait{5};

// The log's size, in pages, from which the sync thread copies it into the
// database file. Below SQLite's own threshold (1,000 pages), so the
// commits of other handles on the file seldom find the log that long and
// copy it themselves.
inline constexpr int kWriterCheckpointPages = 500;

// Brings the database's log to the disk after a durable commit; its error
// is reported on standard error. The writer's own one syncs the "-wal" file
// (and, the first time, its folder).
using LogSync = base::UniqueFunction<base::Status()>;

// What a flush waits for: every job before it committed (or failed), or
// that and the durable commits among them on the disk.
enum class WriterWait { committed, on_disk };

class DbWriter {
 public:
  // Opens a handle of its own on `path`, moves `loader`'s thread stamps into
  // it (leaving the loader's map empty) and starts the thread. Fails when
  // the open or the thread start fails; the loader's stamps then stay.
  static base::Result<std::unique_ptr<DbWriter>> start(AppDb& loader,
                                                       const std::filesystem::path& path);
  // The same with `sync` in place of the sync of the log.
  static base::Result<std::unique_ptr<DbWriter>> start(AppDb& loader,
                                                       const std::filesystem::path& path,
                                                       LogSync sync);

  // Closes the queue and waits for the thread to finish its current pass.
  ~DbWriter();

  // Queues a batch. False when the writer has stopped.
  bool queue(ThreadBatch batch);
  bool queue_patch(ThreadPatchBatch patch);
  // True once after a patch could not be written.
  bool take_full_save_wanted();
  // Waits until every batch queued before has been saved or has failed
  // (and, for `on_disk`, the durable ones are on the disk), at most
  // `limit`. Returns whether the writer answered in time.
  bool flush(std::chrono::milliseconds limit = kWriterFlushWait,
             WriterWait until = WriterWait::on_disk);

 private:
  struct Flush {
    std::promise<void> done;
    WriterWait until = WriterWait::on_disk;
  };
  using Job = std::variant<ThreadBatch, ThreadPatchBatch, Flush>;
  void queue_job(Job job, bool& queued);

  DbWriter(AppDb db, LogSync sync) : db_(std::move(db)), sync_(std::move(sync)) {}
  void run();
  void run_sync();
  // Asks the sync thread to bring every commit so far to the disk.
  void want_sync();
  // Called by SQLite after each commit of the writer's handle with the
  // log's size; asks the sync thread for a checkpoint when it is long.
  static void on_commit(void* writer, int pages);
  // Copies what it can of the log into the database file, on the sync
  // thread.
  void checkpoint();
  // Brings the commits up to number `target` of the durable ones to the
  // disk and answers the flushes waiting for them.
  void sync_log(uint64_t target);
  // Answers `f` once what it waits for is done.
  void answer(Flush f);

  AppDb db_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  bool stopped_ = false;
  std::atomic<bool> full_save_wanted_{false};
  // Patches the writer is done with, for the next queue_patch to destroy.
  std::vector<ThreadPatchBatch> spent_;
  std::thread thread_;

  // The sync thread: durable commits counted as asked for and as on the
  // disk, and the flushes waiting for them.
  LogSync sync_;
  std::mutex sync_mu_;
  std::condition_variable sync_cv_;
  uint64_t sync_asked_ = 0;
  uint64_t synced_ = 0;
  bool sync_closed_ = false;
  bool checkpoint_wanted_ = false;
  std::vector<std::pair<uint64_t, std::promise<void>>> sync_waiters_;
  // The sync thread's handle for checkpoints; none when it could not be
  // opened, and the writer's commits then checkpoint as SQLite does.
  std::optional<AppDb> checkpointer_;
  std::thread sync_thread_;
};

// The service's one writer, in a process-wide slot. A second start leaves
// the first writer in place. A failure to start leaves the slot unset and
// reports nothing.
void db_writer_start(AppDb& loader, const std::filesystem::path& path);
// Empties the slot: the writer writes what it was handed, then ends, and the
// next start sets the slot again. For a process done with its database (a
// hub over another app home, in tests, must not save through it).
void db_writer_stop();
// Hands a batch to the writer; false (dropping the batch) when no writer
// runs, so the caller saves on its own handle.
bool db_queue_thread_save(ThreadBatch batch);
// Hands a patch to the writer; false (dropping it) when no writer runs.
bool db_queue_thread_patch(ThreadPatchBatch patch);
// True once after the writer failed to write a patch: the caller's next
// save should be a complete batch. False when no writer runs.
bool db_writer_take_full_save_wanted();
// Waits up to five seconds for the writer; returns at once without one.
void db_writer_flush();
// Waits up to `limit` for `until`; true when the writer answered (or none
// runs).
bool db_writer_flush_for(std::chrono::milliseconds limit,
                         WriterWait until = WriterWait::on_disk);

}  // namespace mirvane::core
