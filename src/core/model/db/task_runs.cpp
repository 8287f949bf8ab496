/*
 * Writes the log of scheduled runs through cached statements on the caller's handle. Starting a
 * run prunes old rows and inserts a new one, whose id the caller passes back to finish it; missed
 * runs and runs left open are written by task id instead. Only the start returns its errors, while
 * the other functions go through run and report, which turn a failure into one diagnostic line.
 */
#include "core/model/db/task_runs.h"

#include "base/diag.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace {

constexpr std::string_view kPrune = "DELETE FROM task_runs WHERE started_at < ?1";
// OR IGNORE turns a clash with an existing row into an insert of nothing instead of an error,
// which task_runs_start then detects by the change count.
constexpr std::string_view kInsert =
    "INSERT OR IGNORE INTO task_runs (task_id, due_at, started_at, status) "
    "VALUES (?1, ?2, ?3, 'running')";
// There is no condition on the status, so finishing a row again overwrites the earlier outcome; an
// id that no longer exists updates nothing and raises no error.
constexpr std::string_view kFinish =
    "UPDATE task_runs SET status = ?2, error = ?3, thread_id = ?4, finished_at = ?5 WHERE id = ?1";
// ?3 fills both started_at and finished_at, so a missed run has no duration.
constexpr std::string_view kMissed =
    "INSERT OR IGNORE INTO task_runs (task_id, due_at, started_at, finished_at, status, error)\n"
    "             VALUES (?1, ?2, ?3, ?3, ?4, ?5)";
constexpr std::string_view kFailRunning =
    "UPDATE task_runs SET status = ?2, error = ?3, finished_at = ?4 "
    "WHERE task_id = ?1 AND status = 'running'";

// The enum value is the index into the names, so their order must follow the order of RunStatus.
std::string_view status_text(RunStatus s) {
  return codec_enum_names(RunStatus{})[static_cast<size_t>(s)];
}

// SQLite integers are signed 64-bit, so an id above 2^63 - 1 is stored as a negative number;
// casting it back gives the same id.
std::optional<int64_t> as_i64(std::optional<uint64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<int64_t>(*v);
}

// Prepares `sql`, binds its parameters and runs it.
template <class Bind>
base::Status run(AppDb& db, std::string_view sql, Bind bind) {
  // `q` returns to the cache when this function ends, which lets the next call take the same SQL
  // again.
  MIRVANE_TRY(q, db.conn.cached(sql));
  MIRVANE_TRY_STATUS(bind(q));
  return q.exec();
}

// The log's later statements do not stop a run; a failure is one line.
void report(const base::Status& st, std::string_view what) {
  if (!st.ok()) base::diag(fmt::format("{}: {}", what, st.error().full()));
}

}  // namespace

base::Result<std::optional<int64_t>> task_runs_start(AppDb& db, std::string_view task_id,
                                                     std::optional<int64_t> due_at,
                                                     int64_t started_at) {
  {
    // The block hands the prune statement back before the insert begins. A failed prune ends the
    // start, and no row is written.
    auto st = db.conn.cached(kPrune);
    if (!st.ok()) return std::move(st).error();
    // A run starting at 10000000 gives the cutoff 2224000: a row started at 2223999 goes, and one
    // started at exactly 2224000 stays.
    if (auto s = st.value().bind(1, started_at - kTaskRunKeepSeconds); !s.ok()) return s.error();
    if (auto s = st.value().exec(); !s.ok()) return s.error();
  }
  auto st = db.conn.cached(kInsert);
  if (!st.ok()) return std::move(st).error();
  auto& q = st.value();
  // The list makes all three bind calls before the loop checks the first result; any failure still
  // returns before the insert runs.
  for (auto s : {q.bind(1, task_id), q.bind(2, due_at), q.bind(3, started_at)})
    if (!s.ok()) return s.error();
  if (auto s = q.exec(); !s.ok()) return s.error();
  // This check must precede the row id: after an ignored insert, SQLite still reports the id of an
  // earlier insert.
  if (db.conn.changes() != 1) return std::optional<int64_t>();
  return std::optional<int64_t>(db.conn.last_insert_rowid());
}

void task_runs_finish(AppDb& db, int64_t row, RunStatus status,
                      std::optional<std::string_view> error, std::optional<uint64_t> thread,
                      int64_t finished_at) {
  report(run(db, kFinish, [&](base::sqlite::Statement& q) -> base::Status {
           MIRVANE_TRY_STATUS(q.bind(1, row));
           MIRVANE_TRY_STATUS(q.bind(2, status_text(status)));
           // Without an error the column is set to NULL, clearing any text stored before.
           MIRVANE_TRY_STATUS(error ? q.bind(3, *error) : q.bind_null(3));
           MIRVANE_TRY_STATUS(q.bind(4, as_i64(thread)));
           return q.bind(5, finished_at);
         }),
         "finishing a scheduled run's log row failed");
}

void task_runs_record_missed(AppDb& db, std::string_view task_id, int64_t due_at, int64_t now,
                             std::string_view error) {
  report(run(db, kMissed, [&](base::sqlite::Statement& q) -> base::Status {
           MIRVANE_TRY_STATUS(q.bind(1, task_id));
           MIRVANE_TRY_STATUS(q.bind(2, due_at));
           MIRVANE_TRY_STATUS(q.bind(3, now));
           MIRVANE_TRY_STATUS(q.bind(4, status_text(RunStatus::Missed)));
           return q.bind(5, error);
         }),
         "recording a missed scheduled run failed");
}

// Touches only rows still marked running, so finished outcomes stay; with none running it does
// nothing.
void task_runs_fail_running(AppDb& db, std::string_view task_id, std::string_view error,
                            int64_t finished_at) {
  report(run(db, kFailRunning, [&](base::sqlite::Statement& q) -> base::Status {
           MIRVANE_TRY_STATUS(q.bind(1, task_id));
           MIRVANE_TRY_STATUS(q.bind(2, status_text(RunStatus::Failed)));
           MIRVANE_TRY_STATUS(q.bind(3, error));
           return q.bind(4, finished_at);
         }),
         "closing the scheduled runs left running failed");
}

}  // namespace mirvane::core
