// How a scheduled task reads for people and clients: the recognised simple
// forms of a schedule, its one-line description, and the JSON view that the
// task methods answer with.
#pragma once

#include "base/codec/value.h"
#include "core/model/tasks/scheduled_task.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

struct ShapeEvery {
  uint64_t seconds = 0;
  bool operator==(const ShapeEvery&) const = default;
};
struct ShapeOnce {
  int64_t at = 0;
  bool operator==(const ShapeOnce&) const = default;
};
// Days are Monday-based (0 Monday .. 6 Sunday), ascending, no repeats;
// empty for every day.
struct ShapeWeekly {
  std::vector<unsigned> days;
  unsigned hour = 0, minute = 0;
  bool operator==(const ShapeWeekly&) const = default;
};
struct ShapeOther {
  bool operator==(const ShapeOther&) const = default;
};
using ScheduleShape = std::variant<ShapeEvery, ShapeOnce, ShapeWeekly, ShapeOther>;

ScheduleShape schedule_shape(const Schedule& schedule);

// "Daily at 09:30", "Every 2 hours", "Once on 2026-12-03 09:00", or the
// expression itself; translated.
std::string schedule_describe(const Schedule& schedule);

// The 20-key client view of a task (every key present, null when absent).
base::codec::Value scheduled_task_to_json(const ScheduledTask& task);

}  // namespace mirvane::core
