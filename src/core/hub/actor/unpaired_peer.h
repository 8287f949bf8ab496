// The thread runs' rule for threads left behind by a device that is no
// longer paired.
#pragma once

#include "core/hub/actor/hub_state.h"
#include "core/model/threads/thread.h"

#include <set>
#include <string>

namespace mirvane::core {

// True when `thread` has no items, runs on a "peer:" device that is not
// among `paired` (device ids of the paired devices), has no agent daemon
// link up to that device, and `hub` does not count it as running.
bool empty_thread_of_unpaired_peer(const std::set<std::string, std::less<>>& paired, const HubState& hub,
                                   const Thread& thread);

}  // namespace mirvane::core
