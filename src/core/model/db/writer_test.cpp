#include "core/model/db/writer.h"

#include "core/model/db/db_test_support.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;

ThreadRows rows(uint64_t id, std::string item) {
  return ThreadRows{id, 1, fmt::format("{{\"id\":{}}}", id), {std::move(item)}};
}

// A batch that records that it was encoded, optionally after waiting for a
// gate to open.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  // Set when the writer has taken the gated batch and waits in it.
  std::shared_ptr<std::promise<void>> entered = std::make_shared<std::promise<void>>();
  std::future<void> reached = entered->get_future();
};

ThreadBatch batch(std::vector<ThreadRows> list, std::atomic<int>* encoded = nullptr,
                  Gate* gate = nullptr) {
  std::shared_future<void> wait;
  std::shared_ptr<std::promise<void>> entered;
  if (gate) {
    wait = gate->opened;
    entered = gate->entered;
  }
  return [list = std::move(list), encoded, wait, entered]() mutable {
    if (entered) {
      entered->set_value();
      entered.reset();
    }
    if (wait.valid()) wait.wait();
    if (encoded) ++*encoded;
    return base::Result<std::vector<ThreadRows>>(list);
  };
}

std::vector<std::string> stored_items(const std::filesystem::path& path) {
  auto db = db_open_connection(path);
  EXPECT_TRUE(db.ok());
  std::vector<std::string> out;
  for (auto& t : db_read_thread_rows(*db)) {
    for (auto& i : t.items) out.push_back(fmt::format("{}:{}", t.id, i.data.value_or("?")));
  }
  return out;
}

using Writer = testing::DbFixture;

TEST_F(Writer, OnlyTheNewestOfTheQueuedBatchesIsWritten) {
  AppDb loader = open();
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  Gate gate;
  std::atomic<int> first{0}, second{0}, third{0}, fourth{0};
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"a\"")}, &first, &gate)));
  // The writer has taken the first batch and blocks in it.
  gate.reached.wait();
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"b\"")}, &second)));
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"c\"")}, &third)));
  ASSERT_TRUE((*writer)->queue(batch({rows(2, "\"d\"")}, &fourth)));
  gate.open.set_value();
  EXPECT_TRUE((*writer)->flush());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 0);
  EXPECT_EQ(fourth, 1);
  EXPECT_THAT(stored_items(path()), ::testing::ElementsAre("2:\"d\""));
}

TEST_F(Writer, FlushQueuedBetweenBatchesAnswersAfterTheLaterBatch) {
  AppDb loader = open();
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  Gate gate;
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"first\"")}, nullptr, &gate)));
  gate.reached.wait();
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"a\"")})));
  auto flushed = std::async(std::launch::async, [&] { return (*writer)->flush(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"b\"")})));
  gate.open.set_value();
  EXPECT_TRUE(flushed.get());
  EXPECT_THAT(stored_items(path()), ::testing::ElementsAre("1:\"b\""));
}

TEST_F(Writer, FlushGivesUpWhenTheWriterIsStuckOnALock) {
  AppDb loader = open();
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  // Held until the test lets go: the flush must give up on its own.
  testing::LockHolder holder(path(), dir_.path(), std::chrono::milliseconds(600000));
  ASSERT_TRUE(holder.locked());
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"x\"")})));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE((*writer)->flush(std::chrono::milliseconds(500)));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  holder.release();
  EXPECT_TRUE((*writer)->flush());
  EXPECT_THAT(stored_items(path()), ::testing::ElementsAre("1:\"x\""));
}

// The writer takes over the loader's stamps: rows the loader knew are not
// written again, and the loader is left with none.
TEST_F(Writer, TakesOverTheLoadersStamps) {
  AppDb loader = open();
  ASSERT_TRUE(db_save_thread_rows(loader, std::vector{rows(1, "\"a\"")}).ok());
  {
    // Another handle changes the row behind the loader's back.
    AppDb other = open();
    ASSERT_TRUE(other.conn.exec_batch("UPDATE items SET data = '\"other\"'").ok());
  }
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  EXPECT_TRUE(loader.thread_stamps.empty());
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"a\"")})));
  ASSERT_TRUE((*writer)->flush());
  EXPECT_THAT(stored_items(path()), ::testing::ElementsAre("1:\"other\""));
}

// A failed save is reported and does not keep the writer from saving the
// next batch, which writes the failed rows again.
TEST_F(Writer, FailedSaveIsReportedAndTheNextBatchRetriesItsRows) {
  AppDb loader = open();
  ASSERT_TRUE(loader.conn
                  .exec_batch("CREATE TRIGGER refuse BEFORE INSERT ON items "
                              "WHEN NEW.data = '\"bad\"' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"ok\""), rows(2, "\"bad\"")})));
  ASSERT_TRUE((*writer)->flush());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::HasSubstr("mirvane: saving threads failed: refused"));
  EXPECT_TRUE(stored_items(path()).empty());
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"ok\""), rows(2, "\"good\"")})));
  ASSERT_TRUE((*writer)->flush());
  EXPECT_THAT(stored_items(path()), ::testing::UnorderedElementsAre("1:\"ok\"", "2:\"good\""));
}

ThreadPatchBatch patch(uint64_t id, size_t first, std::string item) {
  return [id, first, item = std::move(item)]() {
    return base::Result<std::vector<ThreadRowsPatch>>(
        std::vector{ThreadRowsPatch{rows(id, item), first}});
  };
}

// Patches are written after the newest batch, in order. A patch that cannot be written asks, once, for a
// complete batch.
TEST_F(Writer, PatchesFollowTheNewestBatchAndAFailedOneAsksForAWholeList) {
  AppDb loader = open();
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  Gate gate;
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"first\"")}, nullptr, &gate)));
  gate.reached.wait();
  // One pass: a batch, then two patches that grow its first thread.
  ASSERT_TRUE((*writer)->queue(batch({rows(1, "\"a\""), rows(2, "\"b\"")})));
  ASSERT_TRUE((*writer)->queue_patch(patch(1, 1, "\"a2\"")));
  ASSERT_TRUE((*writer)->queue_patch(patch(1, 2, "\"a3\"")));
  gate.open.set_value();
  ASSERT_TRUE((*writer)->flush());
  EXPECT_THAT(stored_items(path()),
              ::testing::UnorderedElementsAre("1:\"a\"", "1:\"a2\"", "1:\"a3\"", "2:\"b\""));
  EXPECT_FALSE((*writer)->take_full_save_wanted());

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE((*writer)->queue_patch(patch(2, 5, "\"gap\"")));
  ASSERT_TRUE((*writer)->flush());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("saving a running turn failed"));
  EXPECT_TRUE((*writer)->take_full_save_wanted());
  EXPECT_FALSE((*writer)->take_full_save_wanted());
  EXPECT_THAT(stored_items(path()),
              ::testing::UnorderedElementsAre("1:\"a\"", "1:\"a2\"", "1:\"a3\"", "2:\"b\""));
}

ThreadPatchBatch durable_patch(uint64_t id, size_t first, std::string item) {
  return [id, first, item = std::move(item)]() {
    return base::Result<std::vector<ThreadRowsPatch>>(
        std::vector{ThreadRowsPatch{rows(id, item), first, true}});
  };
}

// A durable patch is committed at once; the log goes to the disk on the
// sync thread, which holds up neither the commits after it nor a flush of
// the commits, only a flush that waits for the disk. One sync follows each
// pass with a durable patch; other patches need none.
TEST_F(Writer, TheDiskSyncOfADurablePatchHoldsUpNoCommit) {
  AppDb loader = open();
  ASSERT_TRUE(db_save_thread_rows(loader, std::vector{rows(1, "\"a\"")}).ok());
  auto syncs = std::make_shared<std::atomic<int>>(0);
  Gate gate;
  auto writer = DbWriter::start(loader, path(), [syncs, wait = gate.opened, entered = gate.entered]() mutable {
    if (entered) {
      entered->set_value();
      entered.reset();
      wait.wait();
    }
    ++*syncs;
    return base::Status();
  });
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->queue_patch(durable_patch(1, 1, "\"turn start\"")));
  gate.reached.wait();  // committed, and the sync is under way
  ASSERT_TRUE((*writer)->queue_patch(patch(1, 2, "\"streamed\"")));
  EXPECT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::committed));
  EXPECT_THAT(stored_items(path()),
              ::testing::ElementsAre("1:\"a\"", "1:\"turn start\"", "1:\"streamed\""));
  EXPECT_FALSE((*writer)->flush(std::chrono::milliseconds(200), WriterWait::on_disk));
  gate.open.set_value();
  EXPECT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::on_disk));
  EXPECT_EQ(*syncs, 1);
  ASSERT_TRUE((*writer)->queue_patch(patch(1, 3, "\"more\"")));
  EXPECT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::on_disk));
  EXPECT_EQ(*syncs, 1);
  ASSERT_TRUE((*writer)->queue_patch(durable_patch(1, 4, "\"turn end\"")));
  EXPECT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::on_disk));
  EXPECT_EQ(*syncs, 2);
}

// The writer's own sync: the database's log and its folder.
TEST_F(Writer, SyncsTheLogOfADurablePatchToTheDisk) {
  AppDb loader = open();
  ASSERT_TRUE(db_save_thread_rows(loader, std::vector{rows(1, "\"a\"")}).ok());
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  ::testing::internal::CaptureStderr();
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE((*writer)->queue_patch(durable_patch(1, i, fmt::format("\"{}\"", i))));
    EXPECT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::on_disk));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(stored_items(path()), ::testing::ElementsAre("1:\"a\"", "1:\"1\"", "1:\"2\"", "1:\"3\""));
}

// A patch the writer is done with is destroyed on the thread that queues
// the next one: a streaming hub frees its own copies.
TEST_F(Writer, APatchIsDestroyedOnTheThreadThatQueuesTheNext) {
  AppDb loader = open();
  ASSERT_TRUE(db_save_thread_rows(loader, std::vector{rows(1, "\"a\"")}).ok());
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  // Records the name of the thread that destroys the last copy.
  struct Witness {
    std::shared_ptr<std::string> destroyed_on = std::make_shared<std::string>();
    Witness() = default;
    Witness(const Witness&) = default;
    Witness(Witness&& other) noexcept : destroyed_on(std::move(other.destroyed_on)) {}
    ~Witness() {
      if (!destroyed_on || destroyed_on.use_count() > 2) return;
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      *destroyed_on = buf;
    }
  };
  char own_name[32] = {};
  pthread_getname_np(pthread_self(), own_name, sizeof own_name);
  pthread_setname_np(pthread_self(), "patch-queuer");
  Witness witness;
  auto seen = witness.destroyed_on;
  ASSERT_TRUE((*writer)->queue_patch([w = std::move(witness)]() {
    return base::Result<std::vector<ThreadRowsPatch>>(std::vector{ThreadRowsPatch{rows(1, "\"b\""), 1}});
  }));
  ASSERT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::committed));
  EXPECT_EQ(*seen, "");  // the writer keeps it
  ASSERT_TRUE((*writer)->queue_patch(patch(1, 2, "\"c\"")));
  EXPECT_EQ(*seen, "patch-queuer");
  pthread_setname_np(pthread_self(), own_name);
  ASSERT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::committed));
  EXPECT_THAT(stored_items(path()), ::testing::ElementsAre("1:\"a\"", "1:\"b\"", "1:\"c\""));
}

// The writer's commits leave the copy of the log into the database file to
// the sync thread, which does it once the log holds kWriterCheckpointPages
// pages (well before SQLite's own 1,000): the file alone then holds what
// was committed.
TEST_F(Writer, TheSyncThreadCopiesALongLogIntoTheDatabaseFile) {
  AppDb loader = open();
  ASSERT_TRUE(db_save_thread_rows(loader, std::vector{rows(1, "\"a\"")}).ok());
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  auto wal = path();
  wal += "-wal";
  auto log_pages = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wal, ec);
    return ec ? std::uintmax_t(0) : size / 4096;
  };
  // Commits of one item each, until the log is past the threshold but
  // short of SQLite's own.
  size_t n = 1;
  for (; log_pages() < std::uintmax_t(kWriterCheckpointPages) + 20; ++n) {
    ASSERT_LT(n, 5000u);
    ASSERT_TRUE((*writer)->queue_patch(patch(1, n, fmt::format("\"{}\"", std::string(3000, 'x')))));
    ASSERT_TRUE((*writer)->flush(std::chrono::seconds(60), WriterWait::committed));
  }
  ASSERT_LT(log_pages(), 900u);
  // The database file without its log, read from a copy.
  TempDir copy;
  auto items_in_file = [&] {
    std::filesystem::copy_file(path(), copy.path() / "alone.db",
                               std::filesystem::copy_options::overwrite_existing);
    auto db = base::sqlite::Connection::open(copy.path() / "alone.db");
    if (!db.ok()) return int64_t(0);
    auto stmt = db->prepare("SELECT count(*) FROM items");
    if (!stmt.ok() || !stmt->step().ok()) return int64_t(0);
    return stmt->column_int(0);
  };
  EXPECT_TRUE(mirvane::testing::eventually([&] { return items_in_file() > int64_t(n) / 2; }))
      << items_in_file() << " of " << n << " items in the file";
}

TEST_F(Writer, ThreadIsNamedMirvaneDb) {
  AppDb loader = open();
  auto writer = DbWriter::start(loader, path());
  ASSERT_TRUE(writer.ok());
  std::string name;
  ASSERT_TRUE((*writer)->queue([&name] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    return std::vector<ThreadRows>{};
  }));
  ASSERT_TRUE((*writer)->flush());
  EXPECT_EQ(name, "mirvane-db");
}

// The process-wide slot: nothing is accepted before the start, a second
// start leaves the first writer in place, a stop empties it for the next.
TEST_F(Writer, ProcessSlot) {
  db_writer_stop();  // an earlier case's, over another home
  EXPECT_FALSE(db_queue_thread_save(batch({rows(1, "\"early\"")})));
  auto start = std::chrono::steady_clock::now();
  db_writer_flush();
  // At once, not after the five seconds a flush waits for a writer (the
  // margin only absorbs a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

  AppDb loader = open();
  ASSERT_TRUE(db_save_thread_rows(loader, std::vector{rows(1, "\"a\"")}).ok());
  db_writer_start(loader, path());
  EXPECT_TRUE(loader.thread_stamps.empty());
  AppDb second = open();
  ASSERT_TRUE(db_save_thread_rows(second, std::vector{rows(1, "\"a\"")}).ok());
  db_writer_start(second, dir_.path() / "other.db");
  EXPECT_EQ(second.thread_stamps.size(), 1u);  // not taken: the first writer stays

  ASSERT_TRUE(db_queue_thread_save(batch({rows(1, "\"b\""), rows(2, "\"c\"")})));
  db_writer_flush();
  EXPECT_THAT(stored_items(path()), ::testing::UnorderedElementsAre("1:\"b\"", "2:\"c\""));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "other.db"));

  // Stopped: what was handed over is written, nothing more is taken, and
  // the next start serves its own database.
  ASSERT_TRUE(db_queue_thread_save(batch({rows(3, "\"d\"")})));
  db_writer_stop();
  EXPECT_THAT(stored_items(path()), ::testing::UnorderedElementsAre("3:\"d\""));
  EXPECT_FALSE(db_queue_thread_save(batch({rows(4, "\"e\"")})));
  auto third = db_open_connection(dir_.path() / "other.db");
  ASSERT_TRUE(third.ok());
  db_writer_start(*third, dir_.path() / "other.db");
  ASSERT_TRUE(db_queue_thread_save(batch({rows(5, "\"f\"")})));
  db_writer_flush();
  EXPECT_THAT(stored_items(dir_.path() / "other.db"), ::testing::UnorderedElementsAre("5:\"f\""));
  EXPECT_THAT(stored_items(path()), ::testing::UnorderedElementsAre("3:\"d\""));
  db_writer_stop();
}

}  // namespace
}  // namespace mirvane::core
