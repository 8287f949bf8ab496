// The `scheduled_tasks` table. The `data` column holds the task record as
// JSON and is authoritative; the other columns copy record fields for the
// indexes and for the change check. Saves get the complete list of tasks,
// skip rows whose text this handle last read or wrote (task_stamps), and
// remove the tasks that left the list together with their run log.
//
// This layer works on the stored texts; the task record sits on top of it.
#pragma once

#include "base/result.h"
#include "core/model/db/app_db.h"
#include "core/model/tasks/scheduled_task.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// One task as it is stored.
struct TaskRow {
  std::string id;
  // "user", or "bot:" followed by the owning bot's id.
  std::string owner;
  // The existing thread the task's target names; none for other targets.
  std::optional<int64_t> thread_id;
  bool enabled = false;
  std::optional<int64_t> next_run_at;
  // The record as compact JSON; empty when it could not be encoded.
  std::string data;
};

// Saves `tasks` as the table's complete content in one transaction; every
// row written carries the same `updated_at`. On failure the transaction is
// rolled back and the stamps are put back as they were, so the next save
// writes the same rows again.
base::Status db_save_task_rows(AppDb& db, std::span<const TaskRow> tasks);

// The `data` texts in table order (first insertion). Rows whose data is not
// text are left out; an error when the table cannot be read to its end.
// Changes no stamp: the caller stamps what it decoded (db_restamp_tasks).
base::Result<std::vector<std::string>> db_read_task_texts(AppDb& db);

// Replaces the handle's task stamps with (id, stored text) pairs.
void db_restamp_tasks(AppDb& db, std::span<const std::pair<std::string, std::string>> tasks);

// (row count, newest `updated_at`, 0 for an empty table) of the table, or
// the error of the query. Lets the task runner notice writes through other
// connections.
base::Result<std::pair<int64_t, int64_t>> db_scheduled_tasks_stamp(AppDb& db);

// The row of a task: the columns copy its id, owner, target thread,
// `enabled` and `next_run_at`; `data` is its compact JSON. An error when the
// task cannot be encoded (text that is not valid UTF-8).
base::Result<TaskRow> task_row_of(const ScheduledTask& task);

// The readable stored tasks in table order; the handle's task stamps are
// rebuilt from them (a row that does not decode gets no stamp, so saves
// neither rewrite nor delete it). An error, with the stamps unchanged,
// when the table cannot be read.
base::Result<std::vector<ScheduledTask>> db_read_scheduled_tasks(AppDb& db);
// The same, with an empty list when the table cannot be read.
std::vector<ScheduledTask> db_load_scheduled_tasks(AppDb& db);

// Saves the complete task list (see db_save_task_rows).
base::Status db_save_scheduled_tasks(AppDb& db, const std::vector<ScheduledTask>& tasks);

}  // namespace mirvane::core
