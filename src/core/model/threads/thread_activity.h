// What a thread's queue and its agent's background tasks say about its
// activity. Pure functions of the records.
#pragma once

#include "core/model/threads/pending_prompt.h"
#include "zorbel/protocol/background_task.h"

#include <deque>
#include <vector>

namespace mirvane::core {

// The front prompt of the queue was handed on to the agent (it is no
// longer waiting); false for an empty queue.
bool queue_front_handed_on(const std::deque<PendingPrompt>& queue);

// One of the tasks, as the agent last reported them, is still running.
bool background_task_running(const std::vector<zorbel::BackgroundTask>& tasks);

}  // namespace mirvane::core
