/*
 * Checks the way of threads to the database and back, above all what happens to the ones that
 * cannot be encoded or decoded. A typical test saves through one handle and lets it close, damages
 * rows with SQL where it needs to, and loads through a fresh handle that has no stamps yet. What a
 * later save leaves alone is then read from the table or through yet another handle. The last
 * tests cover which threads are stored on this device at all, and an empty database.
 */
#include "core/model/db/thread_db.h"

#include "base/files.h"
#include "core/model/db/db_test_support.h"
#include "core/model/ssh_records/servers.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;
using ::testing::HasSubstr;

// The items are "reply 0", "reply 1" and so on, so an item's text shows the position it was
// created at.
Thread make_thread(uint64_t id, uint64_t updated_at, size_t items) {
  Thread t;
  t.id = id;
  t.title = fmt::format("thread {}", id);
  t.agent = "codex";
  t.access = AccessLevel::full;
  t.updated_at = updated_at;
  for (size_t i = 0; i < items; ++i) t.items.push_back(AssistantItem{fmt::format("reply {}", i)});
  return t;
}

using ThreadDb = testing::DbFixture;

TEST_F(ThreadDb, MetaLeavesItemsOut) {
  Thread t = make_thread(3, 9, 2);
  std::string meta = *thread_meta_json(t);
  EXPECT_THAT(meta, ::testing::StartsWith("{\"id\":3,"));
  // Searches the whole text, so neither the key nor an empty list may remain; the title does not
  // contain the word.
  EXPECT_THAT(meta, ::testing::Not(HasSubstr("items")));
  EXPECT_EQ(thread_rows(t)->meta, meta);
  EXPECT_EQ(t.items.size(), 2u);  // put back
  EXPECT_EQ(thread_rows(t)->items[1], "{\"Assistant\":\"reply 1\"}");
}

// A thread whose title or item holds text that is not valid UTF-8 cannot be
// stored (it could never be read back): the save is an error and every row
// keeps what it held, rather than a "null" or empty row in its place.
TEST_F(ThreadDb, TextThatIsNotUtf8FailsTheSaveAndKeepsTheStoredRows) {
  std::vector<Thread> list = {make_thread(1, 10, 2), make_thread(2, 20, 1)};
  {
    // The handle closes with this block, so the cases below start from what is stored.
    AppDb db = open();
    ASSERT_TRUE(db_save_threads(db, list).ok());
  }
  struct Case {
    const char* what;
    void (*spoil)(Thread&);
    // The expected start of the error. Thread 2 has one item, so the one that "item" appends is
    // number 1.
    const char* context;
  } cases[] = {
      {"title", [](Thread& t) { t.title = "bad \xff"; }, "cannot encode thread 2"},
      {"item", [](Thread& t) { t.items.push_back(AssistantItem{"\xc3("}); },
       "cannot encode item 1 of thread 2"},
  };
  for (const Case& c : cases) {
    std::vector<Thread> changed = list;
    // Thread 1 is valid and comes first in the list. If the save wrote threads as it went, this
    // title would be stored before thread 2 fails.
    changed[0].title = "renamed";
    c.spoil(changed[1]);
    AppDb db = open();
    auto st = db_save_threads(db, changed);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error().full(),
              std::string(c.context) + ": string contains invalid UTF-8 characters")
        << c.what;
    EXPECT_FALSE(thread_rows(changed[1]).ok()) << c.what;
    // Another new handle, so the comparison is with the table and not with what the failed save
    // left in memory. Thread 2 comes first because its update time is 20 against 10.
    AppDb check = open();
    auto loaded = db_load_threads(check);
    ASSERT_EQ(loaded.size(), 2u) << c.what;
    EXPECT_EQ(loaded[0], list[1]) << c.what;
    EXPECT_EQ(loaded[1], list[0]) << c.what;
  }
}

TEST_F(ThreadDb, SaveAndLoadRoundTripNewestFirstWithStamps) {
  // Update times 10, 30 and 20 make the load order 2, 3, 1, which matches neither the order of the
  // list nor that of the ids.
  std::vector<Thread> list = {make_thread(1, 10, 3), make_thread(2, 30, 1), make_thread(3, 20, 0)};
  list[2].member_of = 1;
  {
    AppDb db = open();
    ASSERT_TRUE(db_save_threads(db, list).ok());
  }
  AppDb db = open();
  auto loaded = db_load_threads(db);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0], list[1]);
  EXPECT_EQ(loaded[1], list[2]);
  EXPECT_EQ(loaded[2], list[0]);
  EXPECT_EQ(db.thread_stamps.size(), 3u);
  testing::StatementLog log(db);
  ASSERT_TRUE(db_save_threads(db, loaded).ok());
  EXPECT_EQ(log.writes(), 0u);  // what was loaded is known to be stored
}

// Row 2 of 0..4 is not JSON: the thread loads with 4 items, the bad row is
// kept aside in a private file first, and the next save renumbers.
TEST_F(ThreadDb, UnreadableItemIsKeptAsideBeforeTheRenumberingSave) {
  {
    AppDb db = open();
    std::vector<Thread> list = {make_thread(7, 1, 5)};
    ASSERT_TRUE(db_save_threads(db, list).ok());
    // Changes the row behind the store's back, as no save would write such text.
    exec(db, "UPDATE items SET data = '{broken' WHERE thread_id = 7 AND seq = 2");
  }
  AppDb db = open();
  ::testing::internal::CaptureStderr();
  auto loaded = db_load_threads(db);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_EQ(loaded[0].items.size(), 4u);
  // "reply 2" is gone and the items after it moved up, so position 2 now holds "reply 3".
  EXPECT_EQ(loaded[0].items[2], ChatItem(AssistantItem{"reply 3"}));
  auto aside = dir_.path() / "mirvane.db-unreadable" / "thread-7-item-2.txt";
  EXPECT_EQ(base::read_file(aside).value(), "{broken");
  EXPECT_THAT(err, HasSubstr("mirvane: item 2 of thread 7 cannot be read"));
  EXPECT_THAT(err, HasSubstr(aside.string()));

  // This save writes the four items under the numbers 0 to 3; the load after it has no bad row
  // left to drop.
  ASSERT_TRUE(db_save_threads(db, loaded).ok());
  AppDb check = open();
  auto again = db_load_threads(check);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].items, loaded[0].items);
}

// When the row cannot be kept aside, the thread is left out and its rows
// are not touched by later saves.
TEST_F(ThreadDb, ThreadWhoseBadItemCannotBeKeptAsideIsLeftAlone) {
  {
    AppDb db = open();
    std::vector<Thread> list = {make_thread(7, 1, 3), make_thread(8, 2, 1)};
    ASSERT_TRUE(db_save_threads(db, list).ok());
    exec(db, "UPDATE items SET data = '{broken' WHERE thread_id = 7 AND seq = 1");
  }
  // A file where the keep-aside folder should be.
  ASSERT_TRUE(base::write_file_atomic(dir_.path() / "mirvane.db-unreadable", "x").ok());
  AppDb db = open();
  ::testing::internal::CaptureStderr();
  auto loaded = db_load_threads(db);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, 8u);
  EXPECT_THAT(err, HasSubstr("thread 7 cannot be read"));
  // The list holds thread 8 alone. Thread 7 is missing from it but also has no stamp, so it does
  // not count as deleted.
  ASSERT_TRUE(db_save_threads(db, loaded).ok());
  auto stmt = db.conn.prepare("SELECT data FROM items WHERE thread_id = 7 ORDER BY seq");
  ASSERT_TRUE(stmt.ok());
  std::vector<std::string> rows;
  while (*stmt->step()) rows.emplace_back(stmt->column_text(0));
  EXPECT_EQ(rows.size(), 3u);
  // The damaged text is still at its old place among all three rows.
  EXPECT_EQ(rows[1], "{broken");
}

TEST_F(ThreadDb, RowsThatDoNotDecodeLeaveOnlyTheirThreadOut) {
  {
    AppDb db = open();
    std::vector<Thread> list = {make_thread(1, 1, 1), make_thread(2, 2, 1), make_thread(3, 3, 1),
                                make_thread(4, 4, 1)};
    ASSERT_TRUE(db_save_threads(db, list).ok());
    // Three ways to fail: a record that is an array, a record that is a string, and an item that
    // is valid JSON but of no known kind. The last one parses, so it is not kept aside but takes
    // its whole thread out.
    exec(db, "UPDATE threads SET meta = '[1,2]' WHERE id = 1");
    exec(db, "UPDATE threads SET meta = '\"text\"' WHERE id = 2");
    exec(db, "UPDATE items SET data = '{\"Nope\":1}' WHERE thread_id = 3");
  }
  AppDb db = open();
  ::testing::internal::CaptureStderr();
  auto loaded = db_load_threads(db);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, 4u);
  // Only thread 4 is stamped, so a later save cannot take the other three for deleted threads.
  EXPECT_EQ(db.thread_stamps.size(), 1u);
}

TEST_F(ThreadDb, ThreadsStoredLocally) {
  // The flag says whether the server runs its own service, and with it whether its threads are
  // stored there or here.
  ssh_servers_put("with-core", true);
  ssh_servers_put("plain", false);
  auto with = [](std::optional<std::string> machine, size_t items) {
    Thread t = make_thread(1, 1, items);
    t.machine = std::move(machine);
    return t;
  };
  Thread parent_only = make_thread(9, 1, 0);
  parent_only.member_of = 4;
  Thread bot_only = make_thread(10, 1, 0);
  bot_only.bot = "b1";
  // Of these eight, four drop out: the thread on the server with its own service, the two on other
  // devices, and the local one that holds nothing. The last two have no items either, but a parent
  // thread or a bot is enough to keep them.
  std::vector<Thread> all = {with(std::nullopt, 1),         with("ssh:plain", 1),
                             with("ssh:with-core", 1),      with("peer:0123456789abcdef", 1),
                             with("relay-device-7", 1),     with(std::nullopt, 0),
                             parent_only,                   bot_only};
  auto kept = threads_stored_locally(all);
  ASSERT_EQ(kept.size(), 4u);
  // Compares with the originals by position, which also checks that the order is kept.
  EXPECT_EQ(kept[0], all[0]);
  EXPECT_EQ(kept[1], all[1]);
  EXPECT_EQ(kept[2], parent_only);
  EXPECT_EQ(kept[3], bot_only);
}

TEST_F(ThreadDb, EmptyDatabaseLoadsNothing) {
  AppDb db = open();
  EXPECT_TRUE(db_load_threads(db).empty());
}

}  // namespace
}  // namespace mirvane::core
