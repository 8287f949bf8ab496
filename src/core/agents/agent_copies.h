// Agent copies: custom agents whose id starts with "agt_", duplicated from
// a base agent. The app home's agent-copies.json maps each copy id to the
// id of the agent it was copied from.
#pragma once

#include "base/result.h"

#include <map>
#include <string>
#include <string_view>

namespace mirvane::core {

// The copies file: copy id to base agent id. A missing file is no copies.
base::Result<std::map<std::string, std::string>> load_agent_copies();

// The base of `id` within `copies`: the text before the first "-profile-"
// (a profile of an agent), else the recorded base, else the id itself.
std::string copy_base_lookup(const std::map<std::string, std::string>& copies, std::string_view id);

// The agent `id` is a copy or a profile of, or `id` itself. A copy id is
// looked up in the copies file on each call; a file that does not read
// counts as no copies.
std::string agent_base_name(std::string_view id);

}  // namespace mirvane::core
