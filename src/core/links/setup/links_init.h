// Start-up configuration of the links layer: the program's brand, the agent
// daemon's home under the app home, the roads to services the agent bridge
// opens (setup/service_roads.h), and PATH extended by the folders agent
// tools install themselves into.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>

namespace mirvane::core {

// Once per process, from the entry, before any role that may touch agents.
// Fails when the executable cannot be located or the brand was already set;
// the entry stops the process then.
base::Status links_init();

// PATH with the agent install folders appended where missing, computed from
// the given environment values (empty optional = unset). Returns nullopt
// when nothing needs to change or the list cannot be joined.
std::optional<std::string> extended_agent_path(std::optional<std::string> path,
                                               std::optional<std::string> home,
                                               std::optional<std::string> profile,
                                               std::optional<std::string> local_app_data);

}  // namespace mirvane::core
