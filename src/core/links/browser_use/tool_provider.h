// The seven browser tools this program offers agents through the agent-link
// library's tools.list and tools.call; each call runs the browser mode
// dispatch in mode "auto".
#pragma once

#include "zorbel/machine/provider_tools.h"

#include <vector>

namespace mirvane::core {

// tabs, open, snapshot, click, type, screenshot and close, with their
// argument schemas.
std::vector<zorbel::ProviderTool> browser_tool_schemas();

// Registers the provider once per process; a refusal leaves the tools out.
void browser_tool_provider_register();

}  // namespace mirvane::core
