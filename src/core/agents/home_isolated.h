// Whether an agent runs in a home folder of the service's own, so that
// native session ids it recorded before isolation cannot be resumed.
#pragma once

#include <string_view>

namespace mirvane::core {

// True while the service isolates agent homes (agent_home_isolation() is
// set) for an agent of a family whose home moves: codex, claude, kiro, pi
// and opencode, after dropping a "-profile-..." suffix. False for every
// other agent.
bool agent_home_isolated(std::string_view agent);

}  // namespace mirvane::core
