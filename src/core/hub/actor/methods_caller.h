// The hub's answers about a calling thread, for the control listener (not
// a service method: the listener alone sends it).
#pragma once

#include "base/codec/value.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/actor/hub_state.h"

namespace mirvane::core {

// "caller.access" {"id":N}: the `access` text of thread N, or null when the
// hub has no such thread.
HubReply caller_access(const HubState& state, const base::codec::Value& params);

// "caller.judge" {"method": M, "params": P}: the caller gate's word on a
// call that the listener serves outside the hub (the agent settings
// methods): null when it may run, else the refusal as the error.
HubReply caller_judge(const HubState& state, const HubCaller& caller,
                      const base::codec::Value& params);

}  // namespace mirvane::core
