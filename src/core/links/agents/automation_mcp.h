// Whether an agent can reach the program's browser automation through MCP,
// and the two browser switches of the automation policy that decide it.
#pragma once

#include "zorbel/backend_event.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirvane::core {

struct AutomationSwitches {
  // The user's browser, through the extension.
  bool browser_use = false;
  // Headless Chromium.
  bool headless_browser = false;
};

// The two browser switches of the stored automation policy.
AutomationSwitches automation_switches();

// Whether the agent's own MCP configuration file (under `user_home`) holds
// the "mirvane_automation" entry. Agents without such a file: false.
bool agent_config_has_automation(std::string_view base_name, const std::filesystem::path& user_home,
                                 const std::optional<std::filesystem::path>& kiro_config_dir);

// With a browser switch on: Claude Code always, Codex never, any other
// agent when its configuration carries the entry.
bool automation_mcp_available(std::string_view agent, std::optional<zorbel::ProtocolKind> kind,
                              const AutomationSwitches& switches);

}  // namespace mirvane::core
