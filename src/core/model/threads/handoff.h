// Passing a thread from one agent or model to another, and the transcript
// that tells the returning agent what happened while it was away.
#pragma once

#include "core/model/threads/thread.h"

#include <optional>
#include <string>

namespace mirvane::core {

// Records a switch: a Handoff item when the thread has items, and, when the
// agent changes, its effort and context cleared. Switching to the same agent
// and model changes nothing.
void thread_switch_agent(Thread& thread, std::string agent, std::optional<std::string> model,
                         std::string from_label, std::string to_label);

// The "Context handoff:" block for the thread's current agent: the items
// added since that agent last finished a turn here; none when that range
// holds no user or assistant text.
std::optional<std::string> build_handoff_context(const Thread& thread);

}  // namespace mirvane::core
