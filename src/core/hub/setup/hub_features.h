// The hub's features as the runs engine reaches them: fills the turn hooks
// (core/hub/actor/turn_hooks.h) with what tasks and bots do when a turn
// ends. The top of the hub, which knows every feature.
#pragma once

#include "core/hub/actor/hub_state.h"

namespace mirvane::core {

// Installs the features' turn hooks into a hub's state: a turn's end
// finishes the task run that carried its prompt, and a member thread's
// turn answers its bot's chat. Called once, when the hub is built.
void hub_install_features(HubState& state);

}  // namespace mirvane::core
