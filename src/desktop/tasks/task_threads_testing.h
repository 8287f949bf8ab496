// Test support: the threads and tasks the tasks page's tests list: a
// thread titled, on Claude Code with read access; a task every two hours.
#pragma once

#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <string>
#include <utility>

namespace mirvane::desktop::tasks_testing {

inline core::Thread thread(uint64_t id, std::string title) {
  core::Thread t;
  t.id = id;
  t.title = std::move(title);
  t.agent = "claude";
  t.access = core::AccessLevel::read_only;
  return t;
}

// An enabled task "Nightly <id>" that runs "Check" every two hours on
// `agent`.
inline core::ScheduledTask nightly(std::string id, std::string agent) {
  core::ScheduledTask t;
  t.id = std::move(id);
  t.title = "Nightly " + t.id;
  t.prompt = "Check";
  t.enabled = true;
  t.schedule.kind = core::ScheduleKind::Every;
  t.schedule.expr = "2h";
  t.context.agent = std::move(agent);
  return t;
}

}  // namespace mirvane::desktop::tasks_testing
