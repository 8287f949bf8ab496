/*
 * Keeps the scheduled tasks in their table and writes only what changed, by comparing a hash of
 * each row's text with the one in db.task_stamps. A save encodes the records into rows first, then
 * upserts the changed rows and deletes the tasks that are stamped but no longer listed, all in one
 * transaction. A load takes the opposite path: it reads the texts, decodes them and rebuilds the
 * stamps from those that decoded. Deletion works from the stamps and not from the table, so a
 * handle removes only tasks it has itself read or written.
 */
#include "core/model/db/task_store.h"

#include "base/codec/codec.h"

#include <fmt/format.h>

#include <set>

namespace mirvane::core {
namespace {

// An upsert updates a row in place and keeps its rowid, so editing a task does not move it in this
// order.
constexpr std::string_view kLoad = "SELECT data FROM scheduled_tasks ORDER BY rowid";
constexpr std::string_view kUpsert =
    "INSERT INTO scheduled_tasks (id, owner, thread_id, enabled, next_run_at, updated_at, data) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(id) DO UPDATE SET owner = excluded.owner, thread_id = excluded.thread_id, "
    "enabled = excluded.enabled, next_run_at = excluded.next_run_at, "
    "updated_at = excluded.updated_at, data = excluded.data";
constexpr std::string_view kDeleteTask = "DELETE FROM scheduled_tasks WHERE id = ?1";
constexpr std::string_view kDeleteRuns = "DELETE FROM task_runs WHERE task_id = ?1";
// MAX over no rows is NULL, which COALESCE turns into a plain number.
constexpr std::string_view kStamp =
    "SELECT COUNT(*), COALESCE(MAX(updated_at), 0) FROM scheduled_tasks";

}  // namespace

base::Status db_save_task_rows(AppDb& db, std::span<const TaskRow> tasks) {
  const int64_t now = db_now_ms();
  // The stamps change row by row inside the transaction, but a rollback undoes only the database.
  // Without this copy a failed save would leave hashes of texts that are not stored, and the next
  // save would skip those rows.
  const auto before = db.task_stamps;
  base::Status st = base::sqlite::in_transaction(db.conn, [&]() -> base::Status {
    // Holds views into `tasks`, which outlives the transaction, so no id is copied.
    std::set<std::string_view> kept;
    for (const TaskRow& t : tasks) {
      // Comes before the skip below: an unchanged task must count as kept too, or the second loop
      // would delete it.
      kept.insert(t.id);
      const uint64_t hash = db_text_hash(t.data);
      auto it = db.task_stamps.find(t.id);
      // Only the text is compared. A row that differs in another column alone is not written,
      // which works because task_row_of copies the columns from the same record as the text.
      if (it != db.task_stamps.end() && it->second == hash) continue;
      MIRVANE_TRY(stmt, db.conn.cached(kUpsert));
      MIRVANE_TRY_STATUS(stmt.bind(1, t.id));
      MIRVANE_TRY_STATUS(stmt.bind(2, t.owner));
      MIRVANE_TRY_STATUS(stmt.bind(3, t.thread_id));
      MIRVANE_TRY_STATUS(stmt.bind(4, int64_t(t.enabled ? 1 : 0)));
      MIRVANE_TRY_STATUS(stmt.bind(5, t.next_run_at));
      MIRVANE_TRY_STATUS(stmt.bind(6, now));
      MIRVANE_TRY_STATUS(stmt.bind(7, t.data));
      MIRVANE_TRY_STATUS(stmt.exec());
      db.task_stamps.insert_or_assign(t.id, hash);
    }
    // Collected first and deleted afterwards, because erasing from task_stamps during the walk
    // would invalidate its iterator. With stamps for a and b and a list of b alone, this holds
    // just a.
    std::vector<std::string> gone;
    for (const auto& [id, _] : db.task_stamps) {
      if (!kept.count(id)) gone.push_back(id);
    }
    for (const std::string& id : gone) {
      // The runs go in the same transaction as their task, so neither is left behind without the
      // other.
      for (std::string_view sql : {kDeleteTask, kDeleteRuns}) {
        MIRVANE_TRY(stmt, db.conn.cached(sql));
        MIRVANE_TRY_STATUS(stmt.bind(1, id));
        MIRVANE_TRY_STATUS(stmt.exec());
      }
      db.task_stamps.erase(id);
    }
    return {};
  });
  if (!st.ok()) db.task_stamps = before;
  return st;
}

base::Result<std::vector<std::string>> db_read_task_texts(AppDb& db) {
  std::vector<std::string> out;
  MIRVANE_TRY(stmt, db.conn.cached(kLoad));
  for (;;) {
    auto row = stmt.step();
    // A read that stops half-way is no list: the rows after it would look
    // deleted.
    if (!row.ok()) return std::move(row).error().context("cannot read the scheduled tasks");
    if (!*row) break;
    if (stmt.is_text(0)) out.emplace_back(stmt.column_text(0));
  }
  return out;
}

void db_restamp_tasks(AppDb& db, std::span<const std::pair<std::string, std::string>> tasks) {
  db.task_stamps.clear();
  for (const auto& [id, text] : tasks) db.task_stamps.insert_or_assign(id, db_text_hash(text));
}

base::Result<std::pair<int64_t, int64_t>> db_scheduled_tasks_stamp(AppDb& db) {
  MIRVANE_TRY(stmt, db.conn.cached(kStamp));
  auto row = stmt.step();
  if (!row.ok()) return std::move(row).error().context("cannot read the scheduled tasks' stamp");
  // An aggregate query without GROUP BY gives one row even for an empty table, so this is not the
  // empty case.
  if (!*row) return base::Error("the scheduled tasks' stamp has no row");
  std::pair<int64_t, int64_t> stamp{stmt.column_int(0), stmt.column_int(1)};
  // A single step leaves the statement on its row, and SQLite keeps a read open for as long as it
  // stays there. The numbers are copied out first, since the columns cannot be read after a reset.
  stmt.reset();
  return stamp;
}

base::Result<TaskRow> task_row_of(const ScheduledTask& task) {
  TaskRow row;
  row.id = task.id;
  // Bot b7 gives "bot:b7", thread 42 gives "thread:42", and an owner of another kind gives "user".
  row.owner = task.owner.kind == Owner::Kind::Bot      ? "bot:" + task.owner.bot
              : task.owner.kind == Owner::Kind::Thread ? fmt::format("thread:{}", task.owner.thread)
                                                       : std::string("user");
  if (task.target.kind == Target::Kind::Thread) row.thread_id = int64_t(task.target.thread);
  row.enabled = task.enabled;
  row.next_run_at = task.next_run_at;
  // An empty row in place of a task that cannot be encoded would replace
  // the stored task and lose it: the save fails instead.
  auto text = base::codec::to_json(task);
  if (!text.ok())
    return std::move(text).error().context(fmt::format("cannot encode task {}", task.id));
  row.data = std::move(text).value();
  return row;
}

std::vector<ScheduledTask> db_load_scheduled_tasks(AppDb& db) {
  auto tasks = db_read_scheduled_tasks(db);
  if (!tasks.ok()) return {};
  return std::move(tasks).value();
}

base::Result<std::vector<ScheduledTask>> db_read_scheduled_tasks(AppDb& db) {
  std::vector<ScheduledTask> out;
  MIRVANE_TRY(texts, db_read_task_texts(db));  // on failure the stamps stay as they were
  std::vector<std::pair<std::string, std::string>> stamped;
  for (std::string& text : texts) {
    auto task = base::codec::from_json<ScheduledTask>(text);
    if (!task.ok()) continue;
    // The id comes from the decoded record, not from the id column, and must be read before the
    // record is moved below. The hash is later taken over the text as stored, so a record that now
    // encodes differently is written again by the next save.
    stamped.emplace_back(task->id, std::move(text));
    out.push_back(std::move(task).value());
  }
  db_restamp_tasks(db, stamped);
  return out;
}

base::Status db_save_scheduled_tasks(AppDb& db, const std::vector<ScheduledTask>& tasks) {
  std::vector<TaskRow> rows;
  rows.reserve(tasks.size());
  for (const auto& task : tasks) {
    // Every task is encoded before the transaction begins, so one that fails leaves the table and
    // the stamps untouched.
    MIRVANE_TRY(row, task_row_of(task));
    rows.push_back(std::move(row));
  }
  return db_save_task_rows(db, rows);
}

}  // namespace mirvane::core
