// The run log of scheduled tasks: the `task_runs` table. One row per run
// of a task of this device, written when the run starts and finished when
// it ends; a missed run's row is written finished. Rows go 90 days after
// their start. The statements run on the hub's handle, on its thread.
#pragma once

#include "base/result.h"
#include "core/model/db/app_db.h"
#include "core/model/tasks/scheduled_task.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

// How long a row is kept after its start.
inline constexpr int64_t kTaskRunKeepSeconds = 7776000;

// Deletes rows that started more than 90 days before `started_at`, then
// inserts a `running` row. The new row id; none when a row for this task
// and due time exists already (runs by hand, without due time, never
// collide).
base::Result<std::optional<int64_t>> task_runs_start(AppDb& db, std::string_view task_id,
                                                     std::optional<int64_t> due_at,
                                                     int64_t started_at);

// Finishes a row. A failure is reported on standard error.
void task_runs_finish(AppDb& db, int64_t row, RunStatus status,
                      std::optional<std::string_view> error, std::optional<uint64_t> thread,
                      int64_t finished_at);

// Writes a finished `missed` row for a due time, unless one exists. A
// failure is reported on standard error.
void task_runs_record_missed(AppDb& db, std::string_view task_id, int64_t due_at, int64_t now,
                             std::string_view error);

// Fails every `running` row of the task. A failure is reported on standard
// error.
void task_runs_fail_running(AppDb& db, std::string_view task_id, std::string_view error,
                            int64_t finished_at);

}  // namespace mirvane::core
