// Helpers shared by the database tests: counting the statements a handle
// runs, and another process holding the write lock.
#pragma once

#include "core/model/db/app_db.h"
#include "eventually.h"
#include "platform/process.h"
#include "platform/process_tree.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::core::testing {

// A fresh folder with a database file path in it, for each test.
class DbFixture : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_.path() / "mirvane.db"; }
  AppDb open() {
    auto db = db_open_connection(path());
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().full());
    return std::move(db).value();
  }
  void exec(AppDb& db, const char* sql) { ASSERT_TRUE(db.conn.exec_batch(sql).ok()) << sql; }
  // The first column of the first row of a query.
  int64_t count(AppDb& db, const char* sql) {
    auto stmt = db.conn.prepare(sql);
    EXPECT_TRUE(stmt.ok() && *stmt->step()) << sql;
    return stmt->column_int(0);
  }
  mirvane::testing::TempDir dir_;
};

// Records the SQL of every statement the connection starts.
class StatementLog {
 public:
  explicit StatementLog(AppDb& db) : db_(db) {
    sqlite3_trace_v2(db_.conn.raw(), SQLITE_TRACE_STMT, &StatementLog::on_trace, this);
  }
  ~StatementLog() { sqlite3_trace_v2(db_.conn.raw(), 0, nullptr, nullptr); }
  const std::vector<std::string>& sql() const { return sql_; }
  // Statements other than BEGIN, COMMIT and PRAGMA (how the handle commits).
  size_t writes() const {
    size_t n = 0;
    for (const auto& s : sql_) {
      if (s.rfind("BEGIN", 0) != 0 && s.rfind("COMMIT", 0) != 0 && s.rfind("PRAGMA", 0) != 0) ++n;
    }
    return n;
  }
  size_t count_prefix(std::string_view prefix) const {
    size_t n = 0;
    for (const auto& s : sql_) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  void clear() { sql_.clear(); }

 private:
  static int on_trace(unsigned, void* ctx, void* stmt, void*) {
    auto* self = static_cast<StatementLog*>(ctx);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    self->sql_.emplace_back(sql ? sql : "");
    return 0;
  }
  AppDb& db_;
  std::vector<std::string> sql_;
};

// Debian's sqlite3 shell, in a child process, holding an exclusive
// transaction on `db_path` for `hold`. The constructor returns once the lock
// is held.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& db_path, const std::filesystem::path& scratch,
             std::chrono::milliseconds hold) {
    auto marker = scratch / "locked";
    auto script = scratch / "lock.sql";
    std::filesystem::remove(marker);
    {
      std::ofstream out(script);
      out << "BEGIN EXCLUSIVE;\n"
          << "INSERT INTO settings (key, value) VALUES ('held-by-shell', 'true')"
          << " ON CONFLICT(key) DO UPDATE SET value = excluded.value;\n"
          << ".shell touch '" << marker.string() << "'\n"
          << ".shell sleep " << double(hold.count()) / 1000.0 << "\n"
          << "COMMIT;\n";
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, so that release() also ends the `sleep` the
      // shell runs; and no share in the test's output, which ctest reads
      // until every writer has gone.
      ::setpgid(0, 0);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        ::_exit(126);
      std::FILE* in = std::freopen(script.c_str(), "r", stdin);
      if (!in) ::_exit(126);
      ::execlp("sqlite3", "sqlite3", db_path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The shell may take long to start on a loaded machine.
    locked_ = mirvane::testing::eventually([&] { return std::filesystem::exists(marker); });
    struct stat st {};
    if (locked_ && ::stat(marker.c_str(), &st) == 0) {
      locked_at_ = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
  }
  // A holder left early (a failed assertion) is ended rather than waited
  // out.
  ~LockHolder() { release(); }
  bool locked() const { return locked_; }
  // When the lock was taken (the marker's time): it is held at least `hold`
  // from then, whatever the load of the machine.
  std::chrono::system_clock::time_point locked_at() const { return locked_at_; }
  // Ends the shell at once, with the sleep it runs: its transaction is
  // rolled back and the lock released.
  void release() {
    if (pid_ > 0) {
      platform::kill_process_tree(pid_);
      platform::signal_process_group(pid_, SIGKILL);
    }
    wait();
  }
  int wait() {
    if (pid_ <= 0) return status_;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
  std::chrono::system_clock::time_point locked_at_;
  int status_ = -1;
};

}  // namespace mirvane::core::testing
