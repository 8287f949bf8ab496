/*
 * Decides on one pass which scheduled tasks start, which are recorded as missed and which runs are
 * given up. The pass first takes in the task table, then walks the list once and only collects ids
 * and due times. Afterwards it closes given-up runs, logs missed ones, saves, announces, and at
 * last starts the due runs, so no reference into the list is held while runs start.
 */
#include "core/hub/tasks/hub_scheduler.h"

#include "base/diag.h"
#include "core/model/db/task_runs.h"
#include "core/model/db/task_store.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/restart_hold.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

namespace {

// A run that has gone on longer than this is given up.
constexpr int64_t kRunGiveUpAfter = 86400;
// A `skip` task overdue by more than this is recorded as missed.
constexpr int64_t kMissedAfter = 600;

}  // namespace

bool hub_reload_tasks_if_changed(HubState& s) {
  if (!s.store.app_db) return false;
  // A table that cannot be read is not an empty one: the list and the kept
  // stamp stay, and the next pass tries again. One line per failure streak.
  auto failed = [&](const base::Error& e) {
    if (!s.task_runs.reload_failing) base::diag(fmt::format("reloading the scheduled tasks failed: {}", e.full()));
    s.task_runs.reload_failing = true;
    return false;
  };
  // Taken before the table is read: a write that lands between the two leaves an older stamp here,
  // so the next pass reads again instead of losing the change.
  auto stamp = db_scheduled_tasks_stamp(*s.store.app_db);
  if (!stamp.ok()) return failed(stamp.error());
  if (stamp.value() == s.store.tasks_stamp) {
    s.task_runs.reload_failing = false;
    return false;
  }
  auto read = db_read_scheduled_tasks(*s.store.app_db);
  if (!read.ok()) return failed(read.error());
  s.task_runs.reload_failing = false;
  std::vector<ScheduledTask> fresh = std::move(read).value();
  for (const auto& t : s.store.tasks)
    if (t.device) fresh.push_back(t);
  // This hub's own saves can move the stamp too; the list is then equal and nothing needs
  // announcing.
  bool changed = fresh != s.store.tasks;
  s.store.tasks = std::move(fresh);
  s.store.tasks_stamp = stamp.value();
  return changed;
}

void hub_run_due_tasks(HubState& s, const HubCtx& ctx) { hub_run_due_tasks_at(s, ctx, utc_now_secs()); }

void hub_run_due_tasks_at(HubState& s, const HubCtx& ctx, int64_t now) {
  // The due times stay untouched, so tasks that are due now are still due on a later pass.
  if (deferred_restart_accepted()) return;
  const bool reloaded = hub_reload_tasks_if_changed(s);
  std::vector<std::string> given_up;
  std::vector<std::pair<std::string, int64_t>> missed, due;
  bool changed = false;
  for (auto& t : s.store.tasks) {
    if (t.device) continue;
    // A run started at 1000 still counts as running at 87400 and is given up at 87401.
    if (t.last_status == RunStatus::Running && t.last_run_at && now - *t.last_run_at > kRunGiveUpAfter) {
      t.last_status = RunStatus::Failed;
      t.last_error = i18n_translate_owned("The run did not finish within a day.");
      given_up.push_back(t.id);
      changed = true;
    }
    // A run given up just above is Failed by now, so its task can be due again in this same pass.
    if (!t.next_run_at || !t.enabled || now < *t.next_run_at || t.last_status == RunStatus::Running)
      continue;
    // 600 seconds late still runs, 601 is missed.
    if (t.missed == Missed::Skip && now - *t.next_run_at > kMissedAfter) {
      missed.emplace_back(t.id, *t.next_run_at);
      t.last_status = RunStatus::Missed;
      t.last_error = i18n_translate_owned("Mirvane was not running at the scheduled time.");
      // Counted from now, so a long gap leaves one missed record rather than one for each skipped
      // time.
      t.next_run_at = hub_task_next_run(t, now);
      changed = true;
      continue;
    }
    due.emplace_back(t.id, *t.next_run_at);
  }
  for (const auto& id : given_up) {
    // With its turns gone, a late end of this run finds nothing to finish in finish_task_run.
    std::erase_if(s.task_runs.turns, [&](const auto& e) { return e.second.first == id; });
    auto open = s.task_runs.open.find(id);
    if (open == s.task_runs.open.end()) continue;
    const int64_t row = open->second;
    s.task_runs.open.erase(open);
    for (const auto& t : s.store.tasks)
      if (t.id == id && !t.device && s.store.app_db) {
        task_runs_finish(*s.store.app_db, row, t.last_status, t.last_error, t.last_thread,
                         utc_now_secs());
        break;
      }
  }
  if (s.store.app_db)
    for (const auto& [id, at] : missed)
      task_runs_record_missed(*s.store.app_db, id, at, utc_now_secs(),
                              i18n_translate("Mirvane was not running at the scheduled time."));
  if (changed) save_desktop_changes(s);
  // Reloaded tasks are announced but need no save, since they came from the table.
  if (reloaded || changed) hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TasksChanged));
  for (const auto& [id, at] : due) hub_start_task_run(s, ctx, id, at);
}

}  // namespace mirvane::core
