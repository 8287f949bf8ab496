/*
 * Drives the functions of the task run log and compares the whole table as text. Each test opens a
 * database through the fixture, passes literal timestamps, so no result depends on the clock, and
 * reads the rows back in id order. An expected list therefore checks the order of the rows as well
 * as their content, and a row too many fails it.
 */
#include "core/model/db/task_runs.h"

#include "core/model/db/db_test_support.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

class TaskRuns : public testing::DbFixture {
 protected:
  // (task, status, due, started, finished, error, thread) of every row.
  std::vector<std::string> rows(AppDb& db) {
    // COALESCE is needed because joining text with NULL gives NULL in SQLite: one empty column
    // would blank the whole line.
    auto st = db.conn.prepare(
        "SELECT task_id || '|' || status || '|' || COALESCE(due_at, '-') || '|' || started_at || '|' ||"
        " COALESCE(finished_at, '-') || '|' || COALESCE(error, '-') || '|' || COALESCE(thread_id, '-')"
        " FROM task_runs ORDER BY id");
    EXPECT_TRUE(st.ok());
    std::vector<std::string> out;
    while (*st.value().step()) out.emplace_back(st.value().column_text(0));
    return out;
  }
};

TEST_F(TaskRuns, StartsFinishesAndRecordsMissedRuns) {
  AppDb db = open();
  // Runs by hand never collide; a due time is written once.
  auto a = task_runs_start(db, "t1", std::nullopt, 1000);
  auto b = task_runs_start(db, "t1", std::nullopt, 1001);
  auto c = task_runs_start(db, "t1", 900, 1002);
  // Same task and same due time as the call before. The call succeeds but holds no id, and the
  // stored row keeps its start of 1002, not 1003.
  auto again = task_runs_start(db, "t1", 900, 1003);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && again.ok());
  ASSERT_TRUE(a.value() && b.value() && c.value());
  EXPECT_NE(*a.value(), *b.value());
  EXPECT_EQ(again.value(), std::nullopt);

  task_runs_finish(db, *a.value(), RunStatus::Succeeded, std::nullopt, 7, 1100);
  task_runs_finish(db, *b.value(), RunStatus::Failed, "boom", std::nullopt, 1101);
  task_runs_record_missed(db, "t2", 500, 1200, "late");
  // The second report for due time 500 changes nothing: 1200 and "late" stay. A missed run has its
  // start and its finish both set to the time of the report.
  task_runs_record_missed(db, "t2", 500, 1300, "late again");
  EXPECT_EQ(rows(db), (std::vector<std::string>{"t1|succeeded|-|1000|1100|-|7",
                                                "t1|failed|-|1001|1101|boom|-",
                                                "t1|running|900|1002|-|-|-",
                                                "t2|missed|500|1200|1200|late|-"}));
}

TEST_F(TaskRuns, FailRunningClosesOnlyThatTasksRunningRows) {
  AppDb db = open();
  ASSERT_TRUE(task_runs_start(db, "t1", std::nullopt, 10).ok());
  ASSERT_TRUE(task_runs_start(db, "t1", 5, 11).ok());
  ASSERT_TRUE(task_runs_start(db, "t2", std::nullopt, 12).ok());
  task_runs_fail_running(db, "t1", "quit", 20);
  EXPECT_EQ(rows(db), (std::vector<std::string>{"t1|failed|-|10|20|quit|-", "t1|failed|5|11|20|quit|-",
                                                "t2|running|-|12|-|-|-"}));
}

TEST_F(TaskRuns, AStartPrunesRowsOlderThanNinetyDays) {
  AppDb db = open();
  const int64_t now = 1800000000;
  ASSERT_TRUE(task_runs_start(db, "old", std::nullopt, now - kTaskRunKeepSeconds - 1).ok());
  // This start lies exactly on the limit and survives, while the row one second older goes.
  ASSERT_TRUE(task_runs_start(db, "edge", std::nullopt, now - kTaskRunKeepSeconds).ok());
  ASSERT_TRUE(task_runs_start(db, "new", std::nullopt, now).ok());
  auto r = rows(db);
  // An assertion, as the lines below index into the list.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].substr(0, 5), "edge|");
  EXPECT_EQ(r[1].substr(0, 4), "new|");
}

}  // namespace
}  // namespace mirvane::core
