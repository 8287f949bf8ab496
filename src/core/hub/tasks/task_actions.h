// The desktop's scheduled-task actions: SaveTask, DeleteTask, EnableTask
// and RunTask, carried out on the hub's state. They answer nothing; what
// they change shows in the task list.
#pragma once

#include "core/model/desktop_core/action.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>

namespace mirvane::core {

// The reply of a task action; none for an action of another kind.
std::optional<HubReply> apply_task_action(HubState& state, const Action& action, const HubCtx& ctx);

}  // namespace mirvane::core
