// Which session options and controls the daemon offers with an agent: the
// names match the session parameters and controls of the same name.
#pragma once

#include "zorbel/agents/agent_setup.h"

#include <string>
#include <vector>

namespace zorbel {

// The ordered feature names of a definition, from its protocol kind and id.
std::vector<std::string> agent_features(const AgentSetup& setup);

}  // namespace zorbel
