#include "core/model/db/app_db.h"

#include "base/files.h"
#include "base/private_file.h"
#include "base/siphash.h"
#include "base/utf8.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace mirvane::core {
namespace {

// One batch; every statement is idempotent, so an open that fails half way
// is completed by the next one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS threads (
  id INTEGER PRIMARY KEY,
  updated_at INTEGER NOT NULL,
  meta TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS items (
  thread_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  data TEXT NOT NULL,
  PRIMARY KEY (thread_id, seq)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS thread_queues (
  thread_id INTEGER PRIMARY KEY,
  data TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS scheduled_tasks (
  id TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  thread_id INTEGER,
  enabled INTEGER NOT NULL,
  next_run_at INTEGER,
  updated_at INTEGER NOT NULL,
  data TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS scheduled_tasks_due ON scheduled_tasks (next_run_at)
  WHERE enabled = 1 AND next_run_at IS NOT NULL;
CREATE INDEX IF NOT EXISTS scheduled_tasks_owner ON scheduled_tasks (owner);
CREATE INDEX IF NOT EXISTS scheduled_tasks_thread ON scheduled_tasks (thread_id)
  WHERE thread_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS task_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id TEXT NOT NULL,
  due_at INTEGER,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  status TEXT NOT NULL,
  error TEXT,
  thread_id INTEGER,
  UNIQUE (task_id, due_at)
);
CREATE INDEX IF NOT EXISTS task_runs_task ON task_runs (task_id, started_at);
CREATE TABLE IF NOT EXISTS integrations (
  provider TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL DEFAULT 0,
  config TEXT NOT NULL DEFAULT '{}',
  secrets TEXT NOT NULL DEFAULT '{}',
  updated_at INTEGER NOT NULL
);
)sql";

// Switching a brand-new file to WAL takes a lock that SQLite does not wait
// for through the busy handler, so two first opens at once could fail with
// "database is locked". The switch is retried for as long as the busy wait
// would last.
base::Status switch_to_wal(base::sqlite::Connection& conn) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(kDbBusyTimeoutMs);
  for (;;) {
    base::Status st = conn.exec_batch("PRAGMA journal_mode = WAL");
    if (st.ok()) return {};
    const base::sqlite::Fault fault = conn.last_fault();
    if ((fault != base::sqlite::Fault::busy && fault != base::sqlite::Fault::locked) ||
        steady_clock::now() >= deadline)
      return st;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

}  // namespace

base::Status db_sync_commits(AppDb& db, bool full) {
  if (db.relaxed_commits == !full) return {};
  MIRVANE_TRY_STATUS(db.conn.exec_batch(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL"));
  db.relaxed_commits = !full;
  return {};
}

base::Result<AppDb> db_open_connection(const std::filesystem::path& path) {
  if (!base::is_valid_utf8(path.native())) {
    return base::make_error("invalid path: the database path is not valid Unicode text");
  }
  // The threads, settings and secrets of the user: the file and its journals
  // are the owner's alone. SQLite gives the journals the database file's
  // mode when it creates them; those an earlier version left are set here.
  // A failure shows up as the open's own error below.
  if (path.has_parent_path()) (void)base::create_private_dir(path.parent_path());
  (void)base::make_private_file(path);
  MIRVANE_TRY(conn, base::sqlite::Connection::open(path));
  MIRVANE_TRY_STATUS(conn.set_busy_timeout(kDbBusyTimeoutMs));
  MIRVANE_TRY_STATUS(switch_to_wal(conn));
  (void)base::keep_database_side_files_private(path);
  MIRVANE_TRY_STATUS(conn.exec_batch(kSchema));
  return AppDb{std::move(conn), path, {}, {}, {}};
}

uint64_t db_text_hash(std::string_view text) { return base::siphash13_text(text); }

int64_t db_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace mirvane::core
