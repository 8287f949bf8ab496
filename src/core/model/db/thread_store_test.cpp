#include "core/model/db/thread_store.h"

#include "core/model/db/db_test_support.h"
#include "base/files.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <functional>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;
using ::testing::ElementsAre;

ThreadRows thread(uint64_t id, int64_t updated_at, size_t items) {
  ThreadRows t{id, updated_at, fmt::format("{{\"id\":{},\"updated_at\":{}}}", id, updated_at), {}};
  for (size_t i = 0; i < items; ++i) t.items.push_back(fmt::format("{{\"n\":{}}}", i));
  return t;
}

std::vector<std::pair<int64_t, std::string>> item_rows(AppDb& db, uint64_t id) {
  auto stmt = db.conn.prepare("SELECT seq, data FROM items WHERE thread_id = ?1 ORDER BY seq");
  EXPECT_TRUE(stmt.ok() && stmt->bind(1, int64_t(id)).ok());
  std::vector<std::pair<int64_t, std::string>> out;
  while (*stmt->step()) out.emplace_back(stmt->column_int(0), stmt->column_text(1));
  return out;
}

using ThreadStore = testing::DbFixture;

TEST_F(ThreadStore, SecondSaveOfTheSameListRunsNoStatement) {
  AppDb db = open();
  std::vector<ThreadRows> list = {thread(1, 10, 3), thread(2, 20, 2)};
  testing::StatementLog log(db);
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_EQ(log.writes(), 2u + 5u);
  log.clear();
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_THAT(log.sql(), ElementsAre("BEGIN DEFERRED", "COMMIT"));
}

TEST_F(ThreadStore, IncrementalChangesWriteOnlyWhatChanged) {
  AppDb db = open();
  std::vector<ThreadRows> list = {thread(1, 10, 10), thread(2, 20, 1)};
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  testing::StatementLog log(db);

  // One item changes: one item row, no thread row.
  list[0].items[3] = "{\"n\":\"changed\"}";
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_EQ(log.writes(), 1u);
  EXPECT_EQ(log.count_prefix("INSERT INTO items"), 1u);
  EXPECT_EQ(item_rows(db, 1)[3].second, "{\"n\":\"changed\"}");

  // Appending one item with a new updated_at: the item and the thread row.
  log.clear();
  list[0].items.push_back("{\"n\":10}");
  list[0].updated_at = 11;
  list[0].meta = "{\"id\":1,\"updated_at\":11}";
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_EQ(log.count_prefix("INSERT INTO items"), 1u);
  EXPECT_EQ(log.count_prefix("INSERT INTO threads"), 1u);
  EXPECT_EQ(log.writes(), 2u);

  // Shortening from 11 to 7 items cuts rows 7 and up.
  log.clear();
  list[0].items.resize(7);
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_EQ(log.writes(), 1u);
  EXPECT_EQ(item_rows(db, 1).size(), 7u);
  EXPECT_EQ(db.thread_stamps[1].item_hashes.size(), 7u);

  // A thread that left the list is removed with all its items.
  log.clear();
  list.erase(list.begin());
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM threads WHERE id = 1"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM items WHERE thread_id = 1"), 0);
  EXPECT_EQ(db.thread_stamps.count(1), 0u);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM items WHERE thread_id = 2"), 1);
}

TEST_F(ThreadStore, AFreshHandleWritesEverythingAndRemovesNothing) {
  AppDb first = open();
  ASSERT_TRUE(db_save_thread_rows(first, std::vector{thread(1, 1, 2), thread(2, 2, 2)}).ok());
  AppDb fresh = open();
  testing::StatementLog log(fresh);
  ASSERT_TRUE(db_save_thread_rows(fresh, std::vector{thread(2, 2, 2)}).ok());
  EXPECT_EQ(log.writes(), 3u);
  EXPECT_EQ(count(fresh, "SELECT COUNT(*) FROM threads"), 2);
}

// The rows read back come newest first, with their items in order, and the
// stamps a load would give make the next save of the same rows free.
TEST_F(ThreadStore, ReadBackAndStampMatchWhatWasSaved) {
  AppDb db = open();
  std::vector<ThreadRows> list = {thread(1, 10, 2), thread(2, 30, 3), thread(3, 20, 0)};
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  AppDb reader = open();
  auto stored = db_read_thread_rows(reader);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].id, 2u);
  EXPECT_EQ(stored[1].id, 3u);
  EXPECT_EQ(stored[2].id, 1u);
  ASSERT_EQ(stored[0].items.size(), 3u);
  EXPECT_EQ(stored[0].items[2].data, "{\"n\":2}");
  for (const auto& s : stored) reader.thread_stamps[s.id] = db_stamp_of(s);
  EXPECT_EQ(reader.thread_stamps, db.thread_stamps);
  testing::StatementLog log(reader);
  ASSERT_TRUE(db_save_thread_rows(reader, list).ok());
  EXPECT_EQ(log.writes(), 0u);
}

// A thread's queue row follows its record: written when it changes, left
// alone when it does not, removed when the queue empties or the thread
// goes, and read back with its thread.
TEST_F(ThreadStore, QueueRowFollowsItsThread) {
  AppDb db = open();
  std::vector<ThreadRows> list = {thread(1, 10, 1), thread(2, 20, 1)};
  list[0].queue = R"({"pending":[],"open_turn":"t1"})";
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  auto queue_rows = [&] {
    std::vector<std::pair<int64_t, std::string>> out;
    auto stmt = db.conn.prepare("SELECT thread_id, data FROM thread_queues ORDER BY thread_id");
    EXPECT_TRUE(stmt.ok());
    while (*stmt->step()) out.emplace_back(stmt->column_int(0), stmt->column_text(1));
    return out;
  };
  EXPECT_THAT(queue_rows(), ElementsAre(std::pair<int64_t, std::string>{1, list[0].queue}));
  {
    AppDb reader = open();
    auto stored = db_read_thread_rows(reader);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].queue, list[0].queue);
    EXPECT_EQ(stored[0].queue, std::nullopt);
    for (const auto& s : stored) reader.thread_stamps[s.id] = db_stamp_of(s);
    EXPECT_EQ(reader.thread_stamps, db.thread_stamps);
  }
  struct Step {
    const char* name;
    std::function<void()> change;
    size_t writes;
    std::vector<std::pair<int64_t, std::string>> rows;
  };
  const Step steps[] = {
      {"unchanged", [] {}, 0, {{1, list[0].queue}}},
      {"another thread queues", [&] { list[1].queue = R"({"pending":[]})"; }, 1,
       {{1, list[0].queue}, {2, R"({"pending":[]})"}}},
      {"the first queue empties", [&] { list[0].queue.clear(); }, 1, {{2, R"({"pending":[]})"}}},
      {"the second thread goes", [&] { list.pop_back(); }, 3, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    testing::StatementLog log(db);
    ASSERT_TRUE(db_save_thread_rows(db, list).ok());
    EXPECT_EQ(log.writes(), s.writes);
    EXPECT_EQ(queue_rows(), s.rows);
  }
}

// A running turn's patch writes its thread's changed items from its first
// one on and cuts what follows; the other threads' rows stay untouched. A
// patch that starts past the rows this handle saved changes nothing.
TEST_F(ThreadStore, PatchesWriteTheirThreadFromTheirFirstItemOn) {
  AppDb db = open();
  ASSERT_TRUE(db_save_thread_rows(db, std::vector{thread(1, 10, 4), thread(2, 20, 2)}).ok());
  testing::StatementLog log(db);

  ThreadRowsPatch grow{thread(1, 11, 0), 3};
  grow.rows.items = {"{\"n\":3}", "{\"n\":\"new\"}", "{\"n\":5}"};
  ASSERT_TRUE(db_save_thread_patches(db, std::vector{grow}).ok());
  // The thread row, then items 4 and 5; item 3 was already so.
  EXPECT_EQ(log.writes(), 3u);
  EXPECT_THAT(item_rows(db, 1), ElementsAre(std::pair<int64_t, std::string>{0, "{\"n\":0}"},
                                            std::pair<int64_t, std::string>{1, "{\"n\":1}"},
                                            std::pair<int64_t, std::string>{2, "{\"n\":2}"},
                                            std::pair<int64_t, std::string>{3, "{\"n\":3}"},
                                            std::pair<int64_t, std::string>{4, "{\"n\":\"new\"}"},
                                            std::pair<int64_t, std::string>{5, "{\"n\":5}"}));
  EXPECT_EQ(item_rows(db, 2).size(), 2u);

  ThreadRowsPatch cut{thread(1, 11, 0), 2};
  cut.rows.items = {"{\"n\":\"two\"}"};
  ASSERT_TRUE(db_save_thread_patches(db, std::vector{cut}).ok());
  EXPECT_THAT(item_rows(db, 1), ElementsAre(std::pair<int64_t, std::string>{0, "{\"n\":0}"},
                                            std::pair<int64_t, std::string>{1, "{\"n\":1}"},
                                            std::pair<int64_t, std::string>{2, "{\"n\":\"two\"}"}));
  EXPECT_EQ(db.thread_stamps.at(1).item_hashes.size(), 3u);

  // Past the saved rows (item 3 of a thread with three), and a thread this
  // handle never saved: refused, with the rows and stamps as they were.
  const auto stamps = db.thread_stamps;
  for (auto [id, first] : {std::pair<uint64_t, size_t>{1, 4}, {3, 1}}) {
    ThreadRowsPatch gap{thread(id, 12, 1), first};
    auto st = db_save_thread_patches(db, std::vector{gap});
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.error().message(), ::testing::HasSubstr("no saved rows up to item"));
    EXPECT_EQ(db.thread_stamps, stamps);
  }
  EXPECT_EQ(item_rows(db, 1).size(), 3u);
  EXPECT_TRUE(item_rows(db, 3).empty());
}

// A patch that keeps its thread's record writes only its items and leaves
// the thread row as it is; for a thread this handle never saved it is
// refused, as the record it keeps is not there.
TEST_F(ThreadStore, APatchKeepingTheRecordLeavesTheThreadRow) {
  AppDb db = open();
  ASSERT_TRUE(db_save_thread_rows(db, std::vector{thread(1, 10, 2)}).ok());
  const uint64_t meta_hash = db.thread_stamps.at(1).meta_hash;
  testing::StatementLog log(db);
  ThreadRowsPatch grow{thread(1, 11, 0), 2};
  grow.rows.meta.clear();
  grow.rows.items = {"{\"n\":2}"};
  grow.same_meta = true;
  ASSERT_TRUE(db_save_thread_patches(db, std::vector{grow}).ok());
  EXPECT_EQ(log.writes(), 1u);
  EXPECT_EQ(item_rows(db, 1).size(), 3u);
  EXPECT_EQ(db.thread_stamps.at(1).meta_hash, meta_hash);
  auto stored = db_read_thread_rows(db);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].meta, thread(1, 10, 0).meta);

  const auto stamps = db.thread_stamps;
  ThreadRowsPatch fresh{thread(3, 12, 1), 0};
  fresh.same_meta = true;
  auto st = db_save_thread_patches(db, std::vector{fresh});
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), ::testing::HasSubstr("no saved record"));
  EXPECT_EQ(db.thread_stamps, stamps);
  EXPECT_TRUE(item_rows(db, 3).empty());
}

// A running turn's patches commit without waiting for the disk; a durable
// patch (a turn's start or end) and a save of the whole list wait again.
TEST_F(ThreadStore, OnlyDurableSavesWaitForTheDisk) {
  AppDb db = open();
  auto synchronous = [&] {
    auto stmt = db.conn.prepare("PRAGMA synchronous");
    EXPECT_TRUE(stmt.ok() && *stmt->step());
    return stmt.ok() ? stmt->column_int(0) : -1;
  };
  constexpr int64_t kNormal = 1, kFull = 2;
  EXPECT_EQ(synchronous(), kFull);
  ASSERT_TRUE(db_save_thread_rows(db, std::vector{thread(1, 10, 2)}).ok());
  struct Step {
    bool durable;
    int64_t expected;
  };
  for (const Step& step : {Step{false, kNormal}, Step{false, kNormal}, Step{true, kFull}, Step{false, kNormal}}) {
    ThreadRowsPatch patch{thread(1, 11, 0), 2};
    patch.rows.items = {"{\"n\":2}"};
    patch.durable = step.durable;
    ASSERT_TRUE(db_save_thread_patches(db, std::vector{patch}).ok());
    EXPECT_EQ(synchronous(), step.expected) << "durable " << step.durable;
  }
  ASSERT_TRUE(db_save_thread_rows(db, std::vector{thread(1, 12, 3)}).ok());
  EXPECT_EQ(synchronous(), kFull);
}

TEST_F(ThreadStore, EmptyDatabaseReadsNothing) {
  AppDb db = open();
  EXPECT_TRUE(db_read_thread_rows(db).empty());
}

// A save that fails half way must not leave stamps claiming its rows were
// written: the next save writes them again.
TEST_F(ThreadStore, FailedSaveRestoresStampsSoTheNextSaveWritesAgain) {
  AppDb db = open();
  std::vector<ThreadRows> list = {thread(1, 10, 3), thread(2, 20, 3)};
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  const auto before = db.thread_stamps;

  // A trigger makes the write of thread 2's item 1 fail, after thread 1's
  // changed item has been written inside the same transaction.
  ASSERT_TRUE(db.conn
                  .exec_batch("CREATE TRIGGER refuse BEFORE UPDATE ON items "
                              "WHEN NEW.thread_id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  list[0].items[0] = "{\"n\":\"a\"}";
  list[1].items[1] = "{\"n\":\"b\"}";
  list.push_back(thread(3, 30, 1));
  auto st = db_save_thread_rows(db, list);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().full(), ::testing::HasSubstr("refused"));
  EXPECT_EQ(db.thread_stamps, before);
  EXPECT_EQ(item_rows(db, 1)[0].second, "{\"n\":0}");  // rolled back
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM threads WHERE id = 3"), 0);

  ASSERT_TRUE(db.conn.exec_batch("DROP TRIGGER refuse").ok());
  ASSERT_TRUE(db_save_thread_rows(db, list).ok());
  EXPECT_EQ(item_rows(db, 1)[0].second, "{\"n\":\"a\"}");
  EXPECT_EQ(item_rows(db, 2)[1].second, "{\"n\":\"b\"}");
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM items WHERE thread_id = 3"), 1);
}

// The same for a removal that fails: the thread keeps its stamp, so a later
// save still removes it.
TEST_F(ThreadStore, FailedRemovalKeepsTheStamp) {
  AppDb db = open();
  ASSERT_TRUE(db_save_thread_rows(db, std::vector{thread(1, 1, 1), thread(2, 2, 1)}).ok());
  ASSERT_TRUE(db.conn
                  .exec_batch("CREATE TRIGGER refuse BEFORE DELETE ON threads "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  ASSERT_FALSE(db_save_thread_rows(db, std::vector{thread(2, 2, 1)}).ok());
  EXPECT_EQ(db.thread_stamps.count(1), 1u);
  ASSERT_TRUE(db.conn.exec_batch("DROP TRIGGER refuse").ok());
  ASSERT_TRUE(db_save_thread_rows(db, std::vector{thread(2, 2, 1)}).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM threads"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM items"), 1);
}

TEST_F(ThreadStore, UnreadableItemIsKeptAsideInAPrivateFile) {
  AppDb db = open();
  StoredItem item{2, std::string("{not json"), {}};
  ASSERT_TRUE(db_keep_aside_item(db, 7, item, "not JSON").ok());
  auto file = dir_.path() / "mirvane.db-unreadable" / "thread-7-item-2.txt";
  auto text = base::read_file(file);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "{not json");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace mirvane::core
