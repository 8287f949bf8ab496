/*
 * Answers two questions from the records alone: one looks only at the queue's front, the other
 * scans the tasks.
 */
#include "core/model/threads/thread_activity.h"

#include <algorithm>
#include <variant>

namespace mirvane::core {

bool queue_front_handed_on(const std::deque<PendingPrompt>& queue) {
  // The empty test must come first: front() needs an element.
  return !queue.empty() && !std::holds_alternative<PromptState::Waiting>(queue.front().state.state);
}

bool background_task_running(const std::vector<zorbel::BackgroundTask>& tasks) {
  return std::any_of(tasks.begin(), tasks.end(), [](const zorbel::BackgroundTask& t) { return t.running(); });
}

}  // namespace mirvane::core
