// The desktop's thread actions on the hub: queue a prompt, dispatch, take a
// queued prompt out, retry it, stop the turn, answer an approval.
#pragma once

#include "core/model/desktop_core/action.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>

namespace mirvane::core {

// The reply to a thread action; none for an action of another kind.
std::optional<HubReply> apply_thread_action(HubState& state, const Action& action, const HubCtx& ctx);

}  // namespace mirvane::core
