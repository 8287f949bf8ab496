// The shown thread's background tasks as the composer summarises them: the
// header's text and icon, and each row's kind, description and status
// (a running task's elapsed time).
#pragma once

#include "zorbel/protocol/background_task.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class TasksIcon { Spinner, Alert, Check };

struct TasksHeader {
  std::string text;
  TasksIcon icon = TasksIcon::Check;
};

// "{n} background tasks running" while any runs (even beside a failure),
// else "A background task failed", else "Background tasks finished".
TasksHeader background_tasks_header(const std::vector<zorbel::BackgroundTask>& tasks);

struct BackgroundTaskRow {
  std::string kind;
  std::string description;
  std::string status;
};

// "agent" is "Subagent", "bash" "Command", other kinds as stored; running:
// "1h 5m", "3m 7s" or "42s" since `started_at` (milliseconds), else "Done",
// "Failed" or "Stopped".
BackgroundTaskRow background_task_row(const zorbel::BackgroundTask& task, uint64_t now_ms);

}  // namespace mirvane::desktop
