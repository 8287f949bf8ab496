/*
 * Turns the status words an agent reports into a four-value status and back, and stamps a task's
 * start and end from the system clock. set_status uses the same text mapping as the header's
 * codec, so a live report and a stored record with the same word get the same status. Loading a
 * record stamps nothing; its end time is whatever the JSON held.
 */
#include "zorbel/protocol/background_task.h"

#include <chrono>

namespace zorbel {

namespace {
uint64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
  // unsigned time.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}
}  // namespace

TaskStatus task_status_from_text(std::string_view reported) {
  if (reported == "completed") return TaskStatus::completed;
  if (reported == "failed") return TaskStatus::failed;
  if (reported == "running" || reported == "pending") return TaskStatus::running;
  return TaskStatus::stopped;
}

std::string_view task_status_text(TaskStatus status) {
  switch (status) {
    case TaskStatus::running: return "running";
    case TaskStatus::completed: return "completed";
    case TaskStatus::failed: return "failed";
    case TaskStatus::stopped: return "stopped";
  }
  // Reached when the value is none of the four enumerators, such as one cast from an integer.
  return "stopped";
}

BackgroundTask BackgroundTask::started(std::string id) {
  BackgroundTask t;
  t.id = std::move(id);
  t.status = TaskStatus::running;
  t.started_at = now_unix_ms();
  return t;
}

void BackgroundTask::set_status(std::string_view reported) {
  status = task_status_from_text(reported);
  // A later "running" sets the status back but does not clear the stamp.
  if (!running() && !ended_at) ended_at = now_unix_ms();
}

mirvane::base::Result<std::string> BackgroundTask::serialize(const BackgroundTask& task) {
  return mirvane::base::codec::to_json(task);
}

mirvane::base::Result<BackgroundTask> BackgroundTask::deserialize(std::string_view json) {
  return mirvane::base::codec::from_json<BackgroundTask>(json);
}

std::string task_kind_from_type(std::string_view type) {
  if (type == "local_bash") return "bash";
  if (type.find("agent") != std::string_view::npos) return "agent";
  return std::string(type);
}

}  // namespace zorbel
