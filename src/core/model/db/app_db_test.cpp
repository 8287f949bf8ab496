/*
 * Exercises opening the app database against real files in temporary folders: what an open
 * creates, what survives a reopen, and how opens and writes behave under contention. Stamps belong
 * to a handle while rows belong to the file, so several tests open the same path more than once.
 * Contention comes from threads racing to open a new file and from a separate sqlite3 process
 * holding the write lock, which needs that shell to be installed.
 */
#include "core/model/db/app_db.h"

#include "core/model/db/db_test_support.h"
#include "core/model/db/settings.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;

// The name filter drops SQLite's own objects: the sqlite_sequence table that AUTOINCREMENT brings,
// and the automatic indexes behind primary keys and UNIQUE. Without it the sets would hold more
// than the schema names.
std::set<std::string> schema_names(AppDb& db, const char* type) {
  auto stmt = db.conn.prepare(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(stmt->bind(1, std::string_view(type)).ok());
  std::set<std::string> names;
  while (*stmt->step()) names.emplace(stmt->column_text(0));
  return names;
}

std::string journal_mode(AppDb& db) {
  auto stmt = db.conn.prepare("PRAGMA journal_mode");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(*stmt->step());
  return std::string(stmt->column_text(0));
}

TEST(AppDb, OpenCreatesFolderFileTablesAndIndexesInWalMode) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so the open has to create nested folders.
  auto path = dir.path() / "a" / "b" / "mirvane.db";
  auto db = db_open_connection(path);
  ASSERT_TRUE(db.ok()) << db.error().full();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(schema_names(*db, "table"),
            (std::set<std::string>{"settings", "threads", "items", "thread_queues", "scheduled_tasks",
                                   "task_runs", "integrations"}));
  EXPECT_EQ(schema_names(*db, "index"),
            (std::set<std::string>{"scheduled_tasks_due", "scheduled_tasks_owner",
                                   "scheduled_tasks_thread", "task_runs_task"}));
  EXPECT_EQ(journal_mode(*db), "wal");
  EXPECT_TRUE(db->thread_stamps.empty());
  EXPECT_TRUE(db->settings_stamps.empty());
  EXPECT_TRUE(db->task_stamps.empty());
}

TEST(AppDb, ReopenKeepsRowsAndHandlesHaveTheirOwnStamps) {
  TempDir dir;
  auto path = dir.path() / "mirvane.db";
  {
    auto db = db_open_connection(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db_settings_set_text(*db, "theme", "\"dark\""));
    EXPECT_EQ(db->settings_stamps.size(), 1u);
  }
  // Both handles are open together, so the read through `a` below can show that it leaves a stamp
  // in `a` and none in `b`.
  auto a = db_open_connection(path);
  auto b = db_open_connection(path);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(a->settings_stamps.empty());
  EXPECT_EQ(db_settings_get_text(*a, "theme"), "\"dark\"");
  EXPECT_EQ(a->settings_stamps.size(), 1u);
  EXPECT_TRUE(b->settings_stamps.empty());
  EXPECT_EQ(journal_mode(*b), "wal");
}

// Several first opens of one brand-new file race to switch it to WAL; none
// may fail with "database is locked".
TEST(AppDb, ConcurrentFirstOpensOfANewFileAllSucceed) {
  TempDir dir;
  for (int round = 0; round < 20; ++round) {
    // Each round needs a new name, because the race exists only until a file has been switched to
    // WAL.
    auto path = dir.path() / ("race" + std::to_string(round) + ".db");
    std::atomic<int> failures{0};
    std::string first_error;
    std::vector<std::thread> openers;
    for (int i = 0; i < 12; ++i) {
      openers.emplace_back([&] {
        auto db = db_open_connection(path);
        // fetch_add returns the old count, so just the first failing thread sees 0 and writes the
        // string. That keeps it free of a data race without a mutex, and it is read after the
        // joins.
        if (!db.ok() && failures.fetch_add(1) == 0) first_error = db.error().message();
      });
    }
    for (auto& t : openers) t.join();
    ASSERT_EQ(failures.load(), 0) << "round " << round << ": " << first_error;
  }
}

TEST(AppDb, OpenFailsWithSqliteErrorWhenAFolderStandsInPlace) {
  TempDir dir;
  auto path = dir.path() / "mirvane.db";
  // This makes a folder at the database path itself, which SQLite cannot open as a file.
  std::filesystem::create_directories(path);
  auto db = db_open_connection(path);
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.error().full(), ::testing::HasSubstr("code"));
}

TEST(AppDb, TaskRunsAreUniquePerTaskAndDueTime) {
  TempDir dir;
  auto db = db_open_connection(dir.path() / "mirvane.db");
  ASSERT_TRUE(db.ok());
  auto insert = [&](std::optional<int64_t> due) {
    auto stmt = db->conn.prepare(
        "INSERT INTO task_runs (task_id, due_at, started_at, status) VALUES (?1, ?2, 1, ?3)");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind(1, std::string_view("t1")).ok());
    EXPECT_TRUE(stmt->bind(2, due).ok());
    EXPECT_TRUE(stmt->bind(3, std::string_view("running")).ok());
    return stmt->exec();
  };
  EXPECT_TRUE(insert(100).ok());
  auto dup = insert(100);
  ASSERT_FALSE(dup.ok());
  EXPECT_THAT(dup.error().full(), ::testing::HasSubstr("UNIQUE"));
  // SQLite treats NULLs as distinct in a UNIQUE constraint, so runs without a due time can repeat
  // for one task.
  EXPECT_TRUE(insert(std::nullopt).ok());
  EXPECT_TRUE(insert(std::nullopt).ok());
}

// Another process (Debian's sqlite3 shell) holds the write lock: a write
// waits for it, and gives up with SQLite's busy error after five seconds.
TEST(AppDb, BusyTimeoutWaitsForAnotherProcessThenFails) {
  TempDir dir;
  auto path = dir.path() / "mirvane.db";
  // This first open leaves the file in WAL mode with its tables in place. The shell's insert needs
  // the settings table, and the later opens find nothing to create, so they succeed while the lock
  // is held.
  ASSERT_TRUE(db_open_connection(path).ok());
  {
    testing::LockHolder holder(path, dir.path(), std::chrono::milliseconds(800));
    ASSERT_TRUE(holder.locked());
    auto db = db_open_connection(path);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_TRUE(db_settings_set_text(*db, "theme", "\"light\""));
    // The write could only end once the shell let go of its lock, which it
    // held at least 800 ms (less the file time's coarseness).
    EXPECT_GE(std::chrono::system_clock::now() - holder.locked_at(),
              std::chrono::milliseconds(750));
    // Exit status 0 shows that the shell ran to its end and was not killed.
    EXPECT_EQ(holder.wait(), 0);
  }
  {
    // Held far past the busy timeout, then let go.
    testing::LockHolder holder(path, dir.path(), std::chrono::milliseconds(600000));
    ASSERT_TRUE(holder.locked());
    auto db = db_open_connection(path);
    ASSERT_TRUE(db.ok()) << db.error().full();
    auto stmt = db->conn.prepare("INSERT INTO settings (key, value) VALUES ('k', '1')");
    ASSERT_TRUE(stmt.ok());
    // The clock starts after the open and the prepare, so it measures the wait of exec() alone.
    auto start = std::chrono::steady_clock::now();
    auto st = stmt->exec();
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.error().full(), ::testing::HasSubstr("database is locked"));
    // The floor is 100 ms below kDbBusyTimeoutMs, 4900 against 5000, to leave some slack in the
    // timing.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    // Kills the shell, which would otherwise hold the lock for ten minutes; its transaction is
    // rolled back.
    holder.release();
  }
}

}  // namespace
}  // namespace mirvane::core
