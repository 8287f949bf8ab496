// The catalog lookup that refuses an unknown agent with the one error text
// every refusal of an unknown agent gives.
#pragma once

#include "base/result.h"
#include "zorbel/agents/catalog.h"

#include <string_view>

namespace zorbel {

// The catalog entry whose id is `name` byte for byte, or the error
// "unknown agent `<name>` (available: <ids joined by ", ">)".
mirvane::base::Result<AgentDef> agent_catalog_require(const Config& config, std::string_view name);

}  // namespace zorbel
