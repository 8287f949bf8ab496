#include "core/model/db/writer.h"

#include "base/diag.h"
#include "platform/file_sync.h"

#include <pthread.h>

#include <utility>

namespace mirvane::core {

namespace {

// The log of the database at `path`: its "-wal" file, which every commit
// of a handle in write-ahead mode has written when it returns.
LogSync wal_sync(const std::filesystem::path& path) {
  std::filesystem::path wal = path;
  wal += "-wal";
  return [wal, folder_synced = false]() mutable -> base::Status {
    MIRVANE_TRY_STATUS(platform::sync_file_data(wal));
    if (!folder_synced) {
      MIRVANE_TRY_STATUS(platform::sync_parent_folder(wal));
      folder_synced = true;
    }
    return {};
  };
}

}  // namespace

base::Result<std::unique_ptr<DbWriter>> DbWriter::start(AppDb& loader,
                                                        const std::filesystem::path& path) {
  return start(loader, path, wal_sync(path));
}

base::Result<std::unique_ptr<DbWriter>> DbWriter::start(AppDb& loader,
                                                        const std::filesystem::path& path,
                                                        LogSync sync) {
  MIRVANE_TRY(db, db_open_connection(path));
  std::unique_ptr<DbWriter> writer(new DbWriter(std::move(db), std::move(sync)));
  writer->db_.thread_stamps = std::move(loader.thread_stamps);
  loader.thread_stamps.clear();
  // Without a handle for the sync thread the commits checkpoint as before.
  if (auto checkpointer = db_open_connection(path); checkpointer.ok()) {
    writer->checkpointer_ = std::move(checkpointer).value();
    writer->db_.conn.on_wal_commit(&DbWriter::on_commit, writer.get());
  }
  try {
    writer->sync_thread_ = std::thread([w = writer.get()] { w->run_sync(); });
    writer->thread_ = std::thread([w = writer.get()] { w->run(); });
  } catch (const std::system_error& e) {
    if (writer->sync_thread_.joinable()) {
      {
        std::lock_guard lock(writer->sync_mu_);
        writer->sync_closed_ = true;
      }
      writer->sync_cv_.notify_all();
      writer->sync_thread_.join();
    }
    loader.thread_stamps = std::move(writer->db_.thread_stamps);
    return base::make_error("cannot start the database writer: {}", e.what());
  }
  return writer;
}

DbWriter::~DbWriter() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The writer asks for no sync any more; what it asked for is done first.
  {
    std::lock_guard lock(sync_mu_);
    sync_closed_ = true;
  }
  sync_cv_.notify_all();
  if (sync_thread_.joinable()) sync_thread_.join();
}

void DbWriter::queue_job(Job job, bool& queued) {
  {
    std::lock_guard lock(mu_);
    queued = !closed_ && !stopped_;
    if (queued) jobs_.push_back(std::move(job));
  }
  if (queued) cv_.notify_one();
}

bool DbWriter::queue(ThreadBatch batch) {
  bool queued = false;
  queue_job(Job(std::in_place_type<ThreadBatch>, std::move(batch)), queued);
  return queued;
}

bool DbWriter::queue_patch(ThreadPatchBatch patch) {
  std::vector<ThreadPatchBatch> spent;
  bool queued;
  {
    std::lock_guard lock(mu_);
    queued = !closed_ && !stopped_;
    if (queued) jobs_.emplace_back(std::in_place_type<ThreadPatchBatch>, std::move(patch));
    spent.swap(spent_);
  }
  if (queued) cv_.notify_one();
  // `spent` (and a patch that was not queued) go here, on the caller's
  // thread.
  return queued;
}

bool DbWriter::take_full_save_wanted() { return full_save_wanted_.exchange(false); }

bool DbWriter::flush(std::chrono::milliseconds limit, WriterWait until) {
  std::future<void> done;
  {
    std::lock_guard lock(mu_);
    if (closed_ || stopped_) return false;
    Flush f;
    f.until = until;
    done = f.done.get_future();
    jobs_.emplace_back(std::move(f));
  }
  cv_.notify_one();
  // A writer that drops the job breaks the promise, which also ends the wait.
  return done.wait_for(limit) == std::future_status::ready;
}

void DbWriter::want_sync() {
  {
    std::lock_guard lock(sync_mu_);
    ++sync_asked_;
  }
  sync_cv_.notify_one();
}

void DbWriter::answer(Flush f) {
  if (f.until == WriterWait::on_disk) {
    std::lock_guard lock(sync_mu_);
    if (synced_ < sync_asked_) {
      sync_waiters_.emplace_back(sync_asked_, std::move(f.done));
      return;
    }
  }
  f.done.set_value();
}

void DbWriter::on_commit(void* writer, int pages) {
  if (pages < kWriterCheckpointPages) return;
  auto* w = static_cast<DbWriter*>(writer);
  {
    std::lock_guard lock(w->sync_mu_);
    if (w->checkpoint_wanted_) return;
    w->checkpoint_wanted_ = true;
  }
  w->sync_cv_.notify_one();
}

void DbWriter::checkpoint() {
  // A passive checkpoint takes no lock the writer waits for: it copies the
  // pages committed so far, and the commits go on meanwhile. Another
  // checkpoint under way (another handle's) leaves this one for the next
  // long log.
  base::sqlite::Connection& conn = checkpointer_->conn;
  if (base::Status st = conn.checkpoint_passive(); !st.ok() &&
      conn.last_fault() != base::sqlite::Fault::busy && conn.last_fault() != base::sqlite::Fault::locked)
    base::diag(fmt::format("copying the saved threads into the database failed: {:#}", st.error()));
}

void DbWriter::run_sync() {
  pthread_setname_np(pthread_self(), "mirvane-db-sync");
  for (;;) {
    uint64_t target;
    bool sync = false;
    bool checkpoint_now = false;
    {
      std::unique_lock lock(sync_mu_);
      sync_cv_.wait(lock, [&] { return synced_ < sync_asked_ || checkpoint_wanted_ || sync_closed_; });
      // Closed, and nothing is left to sync: a checkpoint still wanted is
      // left to the next handle that commits or closes.
      if (synced_ == sync_asked_ && sync_closed_) break;
      target = sync_asked_;
      sync = synced_ < target;
      checkpoint_now = std::exchange(checkpoint_wanted_, false);
    }
    // A checkpoint waits for the disk too; a turn's edge is brought there
    // first.
    if (sync) sync_log(target);
    if (checkpoint_now) checkpoint();
  }
}

void DbWriter::sync_log(uint64_t target) {
  // One sync brings every commit before it to the disk, however many asked
  // while the last one ran.
  base::Status st = sync_();
  if (!st.ok()) base::diag(fmt::format("bringing the saved threads to the disk failed: {:#}", st.error()));
  std::vector<std::promise<void>> done;
  {
    std::lock_guard lock(sync_mu_);
    synced_ = target;
    std::erase_if(sync_waiters_, [&](auto& w) {
      if (w.first > target) return false;
      done.push_back(std::move(w.second));
      return true;
    });
  }
  for (auto& d : done) d.set_value();
}

void DbWriter::run() {
  pthread_setname_np(pthread_self(), "mirvane-db");
  for (;;) {
    std::deque<Job> jobs;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !jobs_.empty() || closed_; });
      if (jobs_.empty()) break;  // closed and drained
      jobs.swap(jobs_);
    }
    std::optional<ThreadBatch> pending;
    // The patches handed over after the newest batch, in order.
    std::vector<ThreadPatchBatch> patches;
    // Those done with, handed back to be destroyed by the hub.
    std::vector<ThreadPatchBatch> spent;
    std::vector<Flush> flushes;
    for (Job& job : jobs) {
      if (auto* batch = std::get_if<ThreadBatch>(&job)) {
        pending = std::move(*batch);  // an earlier batch, and its patches, are superseded
        for (ThreadPatchBatch& p : patches) spent.push_back(std::move(p));
        patches.clear();
      } else if (auto* patch = std::get_if<ThreadPatchBatch>(&job)) {
        patches.push_back(std::move(*patch));
      } else {
        flushes.push_back(std::move(std::get<Flush>(job)));
      }
    }
    if (pending) {
      auto rows = (*pending)();
      pending.reset();
      base::Status st = rows.ok() ? db_save_thread_rows(db_, *rows) : base::Status(rows.error());
      if (!st.ok()) base::diag(fmt::format("saving threads failed: {:#}", st.error()));
    }
    // Every patch of the pass in one transaction: one commit, however many
    // came in while the last pass wrote. A durable one is committed without
    // waiting for the disk; the sync thread brings it there after.
    if (!patches.empty()) {
      std::vector<ThreadRowsPatch> all;
      base::Status st;
      for (ThreadPatchBatch& patch : patches) {
        auto rows = patch();
        if (!rows.ok()) {
          st = base::Status(rows.error());
          break;
        }
        for (ThreadRowsPatch& p : *rows) all.push_back(std::move(p));
      }
      for (ThreadPatchBatch& p : patches) spent.push_back(std::move(p));
      patches.clear();
      bool durable = false;
      for (ThreadRowsPatch& p : all) durable = std::exchange(p.durable, false) || durable;
      if (st.ok()) st = db_save_thread_patches(db_, all);
      if (!st.ok()) {
        base::diag(fmt::format("saving a running turn failed: {:#}", st.error()));
        full_save_wanted_ = true;
      } else if (durable) {
        want_sync();
      }
    }
    if (!spent.empty()) {
      std::lock_guard lock(mu_);
      for (ThreadPatchBatch& p : spent) spent_.push_back(std::move(p));
    }
    for (Flush& f : flushes) answer(std::move(f));
  }
  std::lock_guard lock(mu_);
  stopped_ = true;
}

namespace {

// The process-wide writer slot: set by the first start, emptied only by
// db_writer_stop. A flush holds its own reference, so a stop never ends
// the writer under it.
struct WriterSlot {
  std::mutex mu;
  std::shared_ptr<DbWriter> writer;
};

WriterSlot& slot() {
  static WriterSlot* s = new WriterSlot;  // never destroyed: the writer outlives statics
  return *s;
}

}  // namespace

void db_writer_start(AppDb& loader, const std::filesystem::path& path) {
  WriterSlot& s = slot();
  {
    std::lock_guard lock(s.mu);
    if (s.writer) return;  // the first writer stays
  }
  auto writer = DbWriter::start(loader, path);
  if (!writer.ok()) return;
  std::lock_guard lock(s.mu);
  if (s.writer) {
    // Lost a race with another start: that writer keeps the slot; this one
    // hands its stamps back to nobody and ends.
    return;
  }
  s.writer = std::shared_ptr<DbWriter>(std::move(writer).value());
}

void db_writer_stop() {
  WriterSlot& s = slot();
  std::shared_ptr<DbWriter> writer;
  {
    std::lock_guard lock(s.mu);
    writer = std::move(s.writer);
  }
  // The last reference (a flush under way may hold another) drains and ends it.
}

bool db_queue_thread_save(ThreadBatch batch) {
  WriterSlot& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.writer) return false;
  return s.writer->queue(std::move(batch));
}

bool db_queue_thread_patch(ThreadPatchBatch patch) {
  WriterSlot& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.writer) return false;
  return s.writer->queue_patch(std::move(patch));
}

bool db_writer_take_full_save_wanted() {
  WriterSlot& s = slot();
  std::lock_guard lock(s.mu);
  return s.writer && s.writer->take_full_save_wanted();
}

void db_writer_flush() { (void)db_writer_flush_for(kWriterFlushWait); }

bool db_writer_flush_for(std::chrono::milliseconds limit, WriterWait until) {
  WriterSlot& s = slot();
  std::shared_ptr<DbWriter> writer;
  {
    std::lock_guard lock(s.mu);
    writer = s.writer;
  }
  return writer ? writer->flush(limit, until) : true;
}

}  // namespace mirvane::core
