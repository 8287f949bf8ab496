/*
 * Turns task records into translated display text without keeping any state; the caller passes in
 * the current time.
 */
#include "desktop/composer/background_tasks.h"

#include "core/model/i18n/i18n.h"

#include <fmt/format.h>

namespace mirvane::desktop {

namespace {

std::string tr(std::string_view text) { return std::string(core::i18n_translate(text)); }

// Drops the remainder at each step and shows two units at most: 3,900,000 ms is 3900 s, so "1h
// 5m"; 187,000 ms gives "3m 7s"; 42,999 ms gives "42s".
std::string elapsed(uint64_t ms) {
  const uint64_t s = ms / 1000;
  if (s >= 3600) return fmt::format("{}h {}m", s / 3600, s % 3600 / 60);
  if (s >= 60) return fmt::format("{}m {}s", s / 60, s % 60);
  return fmt::format("{}s", s);
}

}  // namespace

TasksHeader background_tasks_header(const std::vector<zorbel::BackgroundTask>& tasks) {
  size_t running = 0;
  bool failed = false;
  for (const auto& t : tasks) {
    // Adds 1 for a running task and 0 otherwise.
    running += t.running();
    failed = failed || t.status == zorbel::TaskStatus::failed;
  }
  if (running > 0)
    return {core::i18n_translate_fmt("{n} background tasks running", {{"n", std::to_string(running)}}),
            TasksIcon::Spinner};
  if (failed) return {tr("A background task failed"), TasksIcon::Alert};
  return {tr("Background tasks finished"), TasksIcon::Check};
}

BackgroundTaskRow background_task_row(const zorbel::BackgroundTask& task, uint64_t now_ms) {
  BackgroundTaskRow row;
  row.kind = task.kind == "agent" ? tr("Subagent") : task.kind == "bash" ? tr("Command") : task.kind;
  row.description = task.description;
  if (task.running()) {
    // The times are unsigned, so a start later than `now_ms` would wrap to a huge span; it counts
    // as 0 and shows "0s".
    row.status = elapsed(now_ms > task.started_at ? now_ms - task.started_at : 0);
  } else if (task.status == zorbel::TaskStatus::completed) {
    row.status = tr("Done");
  } else if (task.status == zorbel::TaskStatus::failed) {
    row.status = tr("Failed");
  } else {
    row.status = tr("Stopped");
  }
  return row;
}

}  // namespace mirvane::desktop
