/*
 * Runs the SQLite wrapper against database files in a temporary directory and checks what callers
 * see of errors, locks, transactions, values and callbacks. Connections opened on the same file
 * name share one database, which is how lock contention is produced. Failures are judged by the
 * returned error, whose full text joins message, code and statement, and in places by the
 * connection's last fault, which has to be read before a later failure replaces it. The callback
 * tests pass captureless lambdas and reach their state through the `void*` argument.
 */
#include "base/sqlite/sqlite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace mirvane::base::sqlite {
namespace {

using ::testing::HasSubstr;

// Drops the value of a result, so that calls returning a statement fit the table of functions
// returning a plain status. Taking `r` by value ends the statement of an unexpected success here.
template <typename T>
base::Status status_of(base::Result<T> r) {
  if (r.ok()) return {};
  return std::move(r).error();
}

// Gives each test its own directory. TearDown runs after the test body's locals are gone, so the
// connections are closed before their files are removed.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("sqlite-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Connection open_file(const std::string& name = "t.db") {
    auto conn = Connection::open(dir_ / name);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // Connection cannot do.
    EXPECT_TRUE(conn.ok()) << conn.error().full();
    return std::move(conn).value();
  }

  std::filesystem::path dir_;
};

// Every way a statement fails names the statement: its text, white space
// folded, cut after a few dozen characters.
TEST_F(SqliteTest, ErrorsNameTheStatementTheyCameFrom) {
  Connection conn = open_file();
  ASSERT_TRUE(conn.exec_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)").ok());
  ASSERT_TRUE(conn.exec_batch("INSERT INTO t (name) VALUES ('a')").ok());

  struct Case {
    const char* what;
    std::function<base::Status()> run;
    std::string message;
    std::string detail;
  };
  // The line breaks and indentation show the folding, and the length shows the cut: 60 folded
  // characters are kept, ending inside `100`. The missing column lies past the cut, so only
  // SQLite's message names it.
  const std::string long_sql =
      "SELECT id,\n       name\n  FROM t\n WHERE name = ?1 AND id > 0 AND id < 100 AND missing_column = 1";
  const std::vector<Case> cases = {
      {"prepare", [&] { return status_of(conn.prepare("SELECT * FROM nowhere")); },
       "no such table: nowhere", "code 1 in \"SELECT * FROM nowhere\""},
      {"cached prepare", [&] { return status_of(conn.cached("UPDATE nowhere SET x = 1")); },
       "no such table: nowhere", "code 1 in \"UPDATE nowhere SET x = 1\""},
      {"step",
       [&]() -> base::Status {
         // The row `a` is already stored, so the insert prepares and binds well and fails only
         // when stepped. The code is the extended one: 19 for a constraint plus 8 * 256 for a
         // unique one gives 2067.
         MIRVANE_TRY(st, conn.prepare("INSERT INTO t (name) VALUES (?1)"));
         MIRVANE_TRY_STATUS(st.bind(1, std::string_view("a")));
         return st.exec();
       },
       "UNIQUE constraint failed: t.name", "code 2067 in \"INSERT INTO t (name) VALUES (?1)\""},
      {"bind",
       [&]() -> base::Status {
         MIRVANE_TRY(st, conn.cached("SELECT name FROM t WHERE id = ?1"));
         // The statement has one parameter, so position 2 is refused while binding, before
         // anything runs.
         return st.bind(2, int64_t(1));
       },
       "column index out of range", "code 25 in \"SELECT name FROM t WHERE id = ?1\""},
      {"batch", [&] { return conn.exec_batch("CREATE TABLE t (x)"); },
       "table t already exists", "code 1 in \"CREATE TABLE t (x)\""},
      {"long text", [&] { return status_of(conn.prepare(long_sql)); }, "no such column: missing_column",
       "code 1 in \"SELECT id, name FROM t WHERE name = ?1 AND id > 0 AND id < 1…\""},
  };
  for (const Case& c : cases) {
    base::Status st = c.run();
    ASSERT_FALSE(st.ok()) << c.what;
    // SQLite's own words stay the message; the code and the statement
    // follow it as its cause.
    EXPECT_EQ(st.error().message(), c.message) << c.what;
    EXPECT_EQ(st.error().full(), c.message + ": " + c.detail) << c.what;
    // The codes met here (1, 25 and 2067) are neither busy, locked nor interrupted, so callers
    // that wait or retry must not see them as such.
    EXPECT_EQ(conn.last_fault(), Fault::other) << c.what;
  }
}

// A write while another connection holds the write lock fails as busy,
// naming the statement, when the busy wait is over; once the lock is
// released the same statement goes through.
TEST_F(SqliteTest, BusyDatabaseFailsAsBusyUntilTheLockIsReleased) {
  Connection holder = open_file();
  ASSERT_TRUE(holder.exec_batch("CREATE TABLE t (x INTEGER)").ok());
  Connection other = open_file();
  // With no busy wait the blocked insert fails at once instead of holding up the test.
  ASSERT_TRUE(other.set_busy_timeout(0).ok());

  // IMMEDIATE takes the write lock without writing anything; a deferred transaction would hold no
  // lock yet and the insert below would succeed.
  ASSERT_TRUE(holder.exec_batch("BEGIN IMMEDIATE").ok());
  // The statement handle is released when the lambda returns, so each call can take the same SQL
  // text from the cache again.
  auto insert = [&]() -> base::Status {
    MIRVANE_TRY(st, other.cached("INSERT INTO t (x) VALUES (?1)"));
    MIRVANE_TRY_STATUS(st.bind(1, int64_t(7)));
    return st.exec();
  };
  base::Status blocked = insert();
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(other.last_fault(), Fault::busy);
  EXPECT_EQ(blocked.error().full(), "database is locked: code 5 in \"INSERT INTO t (x) VALUES (?1)\"");
  // A transaction of its own rolls back on the failure and leaves the
  // connection usable.
  base::Status in_tx = in_transaction(other, insert);
  // BEGIN DEFERRED succeeds even under the other's lock, so it is the insert that fails. Were the
  // transaction left open, the later insert would stay uncommitted and `holder` would count 0
  // rows.
  EXPECT_FALSE(in_tx.ok());

  ASSERT_TRUE(holder.exec_batch("COMMIT").ok());
  ASSERT_TRUE(insert().ok());
  EXPECT_EQ(other.changes(), 1);
  auto count = holder.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(count->step().value());
  // Three inserts were tried and one went through; counting from the other connection shows that
  // it was committed.
  EXPECT_EQ(count->column_int(0), 1);
}

TEST_F(SqliteTest, TransactionKeepsNothingOfAFailedBody) {
  Connection conn = open_file();
  ASSERT_TRUE(conn.exec_batch("CREATE TABLE t (x INTEGER)").ok());
  base::Status st = in_transaction(conn, [&]() -> base::Status {
    // This insert succeeds, so there is a row for the rollback to remove when the body then
    // returns its own error.
    MIRVANE_TRY_STATUS(conn.exec_batch("INSERT INTO t VALUES (1)"));
    return base::Error("the body failed");
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "the body failed");
  auto count = conn.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count->step().value());
  EXPECT_EQ(count->column_int(0), 0);
}

// Blobs keep every byte, zeros included, and read back as blobs; text
// stays text; a text with no statement in it is an empty statement.
TEST_F(SqliteTest, BlobsTextAndEmptyStatements) {
  Connection conn = open_file();
  ASSERT_TRUE(conn.exec_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB, s TEXT)").ok());
  // The explicit length is needed because the literal starts with a zero byte; without it the
  // string would be empty.
  const std::string bytes("\0\x01\xff\0zz", 6);
  {
    auto ins = conn.prepare("INSERT INTO t (b, s) VALUES (?1, ?2)", Connection::Lifetime::reused);
    ASSERT_TRUE(ins.ok());
    ASSERT_TRUE(ins->bind_blob(1, bytes).ok());
    ASSERT_TRUE(ins->bind(2, std::string_view("text")).ok());
    ASSERT_TRUE(ins->exec().ok());
  }
  EXPECT_EQ(conn.changes(), 1);
  // `id` is an INTEGER PRIMARY KEY and so the row id itself, which starts at 1 in an empty table.
  EXPECT_EQ(conn.last_insert_rowid(), 1);
  auto sel = conn.prepare("SELECT b, s, NULL FROM t");
  ASSERT_TRUE(sel.ok());
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->column_count(), 3);
  EXPECT_TRUE(sel->is_blob(0));
  EXPECT_EQ(sel->column_blob(0), bytes);
  EXPECT_TRUE(sel->is_text(1));
  EXPECT_FALSE(sel->is_blob(1));
  EXPECT_TRUE(sel->is_null(2));
  EXPECT_FALSE(sel->step().value());

  auto none = conn.prepare("  -- nothing to run\n");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(none->step().value());
  EXPECT_TRUE(none->exec().ok());
}

TEST_F(SqliteTest, ProgressCallbackInterruptsARunningStatement) {
  Connection conn = open_file();
  bool stop = false;
  // The callback gets the address of `stop`, so the test can let the first run finish and
  // interrupt the second without installing it again.
  conn.on_progress(100, [](void* arg) { return *static_cast<bool*>(arg); }, &stop);
  // Counting 100000 generated rows takes far more than 100 machine steps, so the callback is sure
  // to be called during a run.
  const char* count = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                      "SELECT count(*) FROM n";
  auto st = conn.prepare(count);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->column_int(0), 100000);
  // Without the reset the next step would carry on after the one result row instead of counting
  // again.
  st->reset();
  stop = true;
  auto row = st->step();
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(conn.last_fault(), Fault::interrupted);
  EXPECT_EQ(row.error().message(), "interrupted");
  EXPECT_THAT(row.error().full(), HasSubstr("code 9 in \"WITH RECURSIVE n(i)"));
}

// The WAL hook reports each commit with the log's size, and a passive
// checkpoint copies the log back.
TEST_F(SqliteTest, WalCommitsAreReportedAndCheckpointed) {
  Connection conn = open_file();
  // The log and its hook exist only in this mode. The table is also made before the hook is set,
  // so its commit is not among those counted.
  ASSERT_TRUE(conn.exec_batch("PRAGMA journal_mode = WAL").ok());
  ASSERT_TRUE(conn.exec_batch("CREATE TABLE t (x BLOB)").ok());
  // Declared before `moved`, so the vector outlives the connection that ends up holding the hook.
  std::vector<int> pages;
  conn.on_wal_commit([](void* arg, int n) { static_cast<std::vector<int>*>(arg)->push_back(n); },
                     &pages);
  // The hook stays with the connection when it moves.
  Connection moved = std::move(conn);
  ASSERT_TRUE(moved.exec_batch("INSERT INTO t VALUES (zeroblob(20000))").ok());
  ASSERT_TRUE(moved.exec_batch("INSERT INTO t VALUES (zeroblob(20000))").ok());
  ASSERT_EQ(pages.size(), 2u);
  // The hook is given the size of the whole log, not of one commit, so the second number includes
  // the first commit's pages.
  EXPECT_GT(pages[1], pages[0]);
  EXPECT_TRUE(moved.checkpoint_passive().ok());
  EXPECT_EQ(moved.file_name(), (dir_ / "t.db").string());

  auto memory = Connection::open(":memory:");
  ASSERT_TRUE(memory.ok());
  EXPECT_EQ(memory->file_name(), "");
}

TEST_F(SqliteTest, OpenExistingNeverCreates) {
  auto missing = Connection::open_existing(dir_ / "missing.db", /*read_only=*/true);
  ASSERT_FALSE(missing.ok());
  // Opening fails before there is any statement, so the full text ends after the code.
  EXPECT_EQ(missing.error().full(), "unable to open database file: code 14");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.db"));
  {
    Connection made = open_file("there.db");
    ASSERT_TRUE(made.exec_batch("CREATE TABLE t (x)").ok());
  }
  // Opening succeeds because reading is allowed; the refusal comes with the first write.
  auto ro = Connection::open_existing(dir_ / "there.db", /*read_only=*/true);
  ASSERT_TRUE(ro.ok());
  base::Status write = ro->exec_batch("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().full(),
            "attempt to write a readonly database: code 8 in \"INSERT INTO t VALUES (1)\"");
}

}  // namespace
}  // namespace mirvane::base::sqlite
