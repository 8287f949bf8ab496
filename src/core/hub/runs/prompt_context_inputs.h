// The context blocks of a thread's first prompt in a new session, from the
// hub's state and this device's settings.
#pragma once

#include "core/hub/actor/hub_state.h"

#include <string>

namespace mirvane::core {

// The name under which the thread speaks to peers: its bot's name, else its
// agent id.
std::string thread_peer_name(const HubState& state, const Thread& thread);

// The joined context blocks for the thread (a thread of this device).
std::string hub_context_blocks(HubState& state, const Thread& thread);

}  // namespace mirvane::core
