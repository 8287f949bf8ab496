/*
 * Checks the task table at two levels: rows built by hand for the saving rules, and full task
 * records for the encoding and the columns. The tests look at the table with direct SQL and count
 * the write statements to tell a skipped row from one rewritten with the same content. Several
 * open a second handle on the same database, because stamps belong to a handle and a fresh one
 * shows what a load does with them.
 */
#include "core/model/db/task_store.h"

#include "base/codec/codec.h"
#include "core/model/db/db_test_support.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;

// The id is copied and not moved, since the text below needs it too. The doubled braces are fmt's
// escape for single ones: task("a") holds {"id":"a","title":"t"}.
TaskRow task(std::string id, std::string owner = "user", std::optional<int64_t> thread = {}) {
  return TaskRow{id, std::move(owner), thread, true, 1000,
                 fmt::format("{{\"id\":\"{}\",\"title\":\"t\"}}", id)};
}

using TaskStore = testing::DbFixture;

TEST_F(TaskStore, SaveSkipsUnchangedAndRemovesTasksWithTheirRuns) {
  AppDb db = open();
  std::vector<TaskRow> list = {task("a"), task("b", "bot:helper", 42)};
  ASSERT_TRUE(db_save_task_rows(db, list).ok());
  auto stamp = *db_scheduled_tasks_stamp(db);
  EXPECT_EQ(stamp.first, 2);
  EXPECT_GT(stamp.second, 0);
  {
    auto stmt = db.conn.prepare(
        "SELECT owner, thread_id, enabled, next_run_at FROM scheduled_tasks WHERE id = 'b'");
    ASSERT_TRUE(stmt.ok() && *stmt->step());
    EXPECT_EQ(stmt->column_text(0), "bot:helper");
    EXPECT_EQ(stmt->column_int(1), 42);
    EXPECT_EQ(stmt->column_int(2), 1);
    EXPECT_EQ(stmt->column_int(3), 1000);
  }
  // A task without a thread must store NULL, not 0.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM scheduled_tasks WHERE id = 'a' AND thread_id IS NULL"),
            1);

  // The log is created after the first save, so it counts the second one alone. Both hashes match,
  // nothing is written, and the stamp of the table stays equal as well.
  testing::StatementLog log(db);
  ASSERT_TRUE(db_save_task_rows(db, list).ok());
  EXPECT_EQ(log.writes(), 0u);
  EXPECT_EQ(*db_scheduled_tasks_stamp(db), stamp);

  // Two runs for a and one for b, so that removing a shows its runs going while b's run stays.
  ASSERT_TRUE(db.conn
                  .exec_batch("INSERT INTO task_runs (task_id, due_at, started_at, status) VALUES "
                              "('a', 1, 1, 'succeeded'), ('a', 2, 2, 'failed'), "
                              "('b', 1, 1, 'running')")
                  .ok());
  list.erase(list.begin());
  ASSERT_TRUE(db_save_task_rows(db, list).ok());
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM scheduled_tasks"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM task_runs WHERE task_id = 'a'"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM task_runs WHERE task_id = 'b'"), 1);
  EXPECT_EQ(db_scheduled_tasks_stamp(db)->first, 1);
}

TEST_F(TaskStore, ReadsInInsertionOrderAndRestamps) {
  AppDb db = open();
  ASSERT_TRUE(db_save_task_rows(db, std::vector{task("z"), task("a"), task("m")}).ok());
  // The same three tasks in another order. The order of the list is not stored: the texts still
  // come back as z, a, m.
  ASSERT_TRUE(db_save_task_rows(db, std::vector{task("m"), task("z"), task("a")}).ok());
  AppDb reader = open();
  auto texts = *db_read_task_texts(reader);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], task("z").data);
  EXPECT_EQ(texts[2], task("m").data);
  // Leaves m out on purpose; a handle that has no stamp for a row cannot tell that the row is
  // unchanged.
  std::vector<std::pair<std::string, std::string>> stamps = {{"z", texts[0]}, {"a", texts[1]}};
  db_restamp_tasks(reader, stamps);
  testing::StatementLog log(reader);
  // "m" had no stamp (say it did not decode): it is written; nothing removed.
  ASSERT_TRUE(db_save_task_rows(reader, std::vector{task("z"), task("a"), task("m")}).ok());
  EXPECT_EQ(log.writes(), 1u);
}

TEST_F(TaskStore, FailedSaveRestoresTheStamps) {
  AppDb db = open();
  ASSERT_TRUE(db_save_task_rows(db, std::vector{task("a")}).ok());
  const auto before = db.task_stamps;
  // Refuses c alone, so the change to a goes through earlier in the same transaction and has to be
  // undone.
  ASSERT_TRUE(db.conn
                  .exec_batch("CREATE TRIGGER refuse BEFORE INSERT ON scheduled_tasks WHEN "
                              "NEW.id = 'c' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  auto changed = task("a");
  changed.data = "{\"id\":\"a\",\"title\":\"new\"}";
  ASSERT_FALSE(db_save_task_rows(db, std::vector{changed, task("c")}).ok());
  // By the time c is refused, a already has the hash of its new text. If that hash stayed, the
  // retry below would skip a and the table would keep the old title.
  EXPECT_EQ(db.task_stamps, before);
  ASSERT_TRUE(db.conn.exec_batch("DROP TRIGGER refuse").ok());
  ASSERT_TRUE(db_save_task_rows(db, std::vector{changed, task("c")}).ok());
  auto texts = *db_read_task_texts(db);
  EXPECT_THAT(texts, ::testing::ElementsAre(changed.data, task("c").data));
}

// Leaves `enabled`, `next_run_at`, the owner and the target at their defaults; the expectations
// for t2 rest on the first three.
ScheduledTask record(const char* id) {
  ScheduledTask t;
  t.id = id;
  t.title = "daily";
  t.prompt = "check the build";
  t.schedule = Schedule{ScheduleKind::Cron, "0 9 * * *", ""};
  return t;
}

TEST_F(TaskStore, TaskRecordsGiveTheirColumnsAndUnreadableRowsAreLeftAlone) {
  ScheduledTask by_bot = record("t1");
  by_bot.enabled = true;
  by_bot.owner = Owner{Owner::Kind::Bot, "b7"};
  by_bot.target = Target{Target::Kind::Thread, 42, ""};
  by_bot.next_run_at = 1700;
  ScheduledTask by_user = record("t2");
  // The target is a bot, so the 0 in its thread field must not reach the thread column.
  by_user.target = Target{Target::Kind::Bot, 0, "b1"};

  TaskRow row = *task_row_of(by_bot);
  EXPECT_EQ(row.owner, "bot:b7");
  EXPECT_EQ(row.thread_id, 42);
  EXPECT_TRUE(row.enabled);
  EXPECT_EQ(row.next_run_at, 1700);
  EXPECT_EQ(row.data, *base::codec::to_json(by_bot));
  row = *task_row_of(by_user);
  EXPECT_EQ(row.owner, "user");
  EXPECT_EQ(row.thread_id, std::nullopt);
  EXPECT_FALSE(row.enabled);
  EXPECT_EQ(row.next_run_at, std::nullopt);

  AppDb db = open();
  std::vector<ScheduledTask> tasks = {by_bot, by_user};
  ASSERT_TRUE(db_save_scheduled_tasks(db, tasks).ok());
  // Valid JSON with an id, but it does not decode as a task. It is inserted by SQL, so no save has
  // stamped it.
  ASSERT_TRUE(db.conn
                  .exec_batch("INSERT INTO scheduled_tasks (id, owner, enabled, updated_at, data) "
                              "VALUES ('junk', 'user', 1, 1, '{\"id\":\"junk\"}')")
                  .ok());
  AppDb reader = open();
  EXPECT_EQ(db_load_scheduled_tasks(reader), tasks);
  EXPECT_EQ(reader.task_stamps.count("junk"), 0u);
  // The row that does not decode has no stamp: a save neither rewrites nor
  // deletes it.
  ASSERT_TRUE(db_save_scheduled_tasks(reader, {by_user}).ok());
  EXPECT_EQ(count(reader, "SELECT COUNT(*) FROM scheduled_tasks"), 2);
  EXPECT_EQ(count(reader, "SELECT COUNT(*) FROM scheduled_tasks WHERE id = 'junk'"), 1);

  // A task whose text is not valid UTF-8 cannot be stored: the save fails
  // and the stored row of that task keeps its old record.
  ScheduledTask spoiled = by_user;
  // The same id as the stored task, so a save that went through would overwrite it.
  spoiled.id = "t2";
  // The byte 0xff never occurs in valid UTF-8.
  spoiled.owner = Owner{Owner::Kind::Bot, "b\xff"};
  EXPECT_FALSE(task_row_of(spoiled).ok());
  auto st = db_save_scheduled_tasks(reader, {spoiled});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().full(), "cannot encode task t2: string contains invalid UTF-8 characters");
  // A new handle reads what the table really holds: t2 still belongs to the user.
  AppDb again = open();
  EXPECT_EQ(db_load_scheduled_tasks(again), std::vector<ScheduledTask>{by_user});
}

}  // namespace
}  // namespace mirvane::core
