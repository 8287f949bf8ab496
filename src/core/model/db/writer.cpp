#include "core/model/db/writer.h"

#include "base/diag.h"

#include <pthread.h>

namespace mirvane::core {

base::Result<std::unique_ptr<DbWriter>> DbWriter::start(AppDb& loader,
                                                        const std::filesystem::path& path) {
  MIRVANE_TRY(db, db_open_connection(path));
  std::unique_ptr<DbWriter> writer(new DbWriter(std::move(db)));
  writer->db_.thread_stamps = std::move(loader.thread_stamps);
  loader.thread_stamps.clear();
  try {
    writer->thread_ = std::thread([w = writer.get()] { w->run(); });
  } catch (const std::system_error& e) {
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
  bool queued = false;
  queue_job(Job(std::in_place_type<ThreadPatchBatch>, std::move(patch)), queued);
  return queued;
}

bool DbWriter::take_full_save_wanted() { return full_save_wanted_.exchange(false); }

bool DbWriter::flush(std::chrono::milliseconds limit) {
  std::future<void> done;
  {
    std::lock_guard lock(mu_);
    if (closed_ || stopped_) return false;
    Flush f;
    done = f.done.get_future();
    jobs_.emplace_back(std::move(f));
  }
  cv_.notify_one();
  // A writer that drops the job breaks the promise, which also ends the wait.
  return done.wait_for(limit) == std::future_status::ready;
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
    std::vector<Flush> flushes;
    for (Job& job : jobs) {
      if (auto* batch = std::get_if<ThreadBatch>(&job)) {
        pending = std::move(*batch);  // an earlier batch, and its patches, are superseded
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
    // came in while the last pass wrote.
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
      patches.clear();
      if (st.ok()) st = db_save_thread_patches(db_, all);
      if (!st.ok()) {
        base::diag(fmt::format("saving a running turn failed: {:#}", st.error()));
        full_save_wanted_ = true;
      }
    }
    for (Flush& f : flushes) f.done.set_value();
  }
  std::lock_guard lock(mu_);
  stopped_ = true;
}

namespace {

// The process-wide writer slot: set at most once, never cleared, so the
// writer lives as long as the service process.
struct WriterSlot {
  std::mutex mu;
  DbWriter* writer = nullptr;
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
  s.writer = writer->release();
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

bool db_writer_flush_for(std::chrono::milliseconds limit) {
  WriterSlot& s = slot();
  DbWriter* writer;
  {
    std::lock_guard lock(s.mu);
    writer = s.writer;
  }
  return writer ? writer->flush(limit) : true;
}

}  // namespace mirvane::core
