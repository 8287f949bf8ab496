/*
 * Decides whether an agent has browser automation, cheapest test first: the switches, then the
 * protocol kind, and for the remaining agents their own configuration file on disk. The caller
 * passes the switches in, so one automation_switches call can serve several agents. A missing home
 * directory or an unreadable file counts as no automation.
 */
#include "core/links/agents/automation_mcp.h"

#include "base/codec/parse.h"
#include "base/files.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/agent_homes.h"
#include "core/links/agents/mcp_entries.h"
#include "core/links/policy/policy.h"
#include "core/model/paths.h"
#include "platform/home_dir.h"

#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

AutomationSwitches automation_switches() {
  const Policy policy = automation_policy_load();
  AutomationSwitches out;
  out.browser_use = policy.browser_use_enabled;
  out.headless_browser = policy.headless_browser_enabled;
  return out;
}

bool agent_config_has_automation(std::string_view base_name, const std::filesystem::path& user_home,
                                 const std::optional<std::filesystem::path>& kiro_config_dir) {
  for (const McpTarget& target : mcp_targets(user_home, kiro_config_dir)) {
    // The first target with this name settles the answer; a file that fails to read or parse is
    // not made up for by a later target.
    if (target.agent != base_name) continue;
    auto text = base::read_file(target.file);
    if (!text.ok()) return false;
    auto value = codec::parse(*text);
    if (!value.ok() || !value->is_object()) return false;
    const codec::Value* servers = value->find(target.opencode_shape ? "mcp" : "mcpServers");
    // Presence of the key is enough: the entry's content is not checked.
    return servers && servers->is_object() && servers->find("mirvane_automation");
  }
  return false;
}

bool automation_mcp_available(std::string_view agent, std::optional<zorbel::ProtocolKind> kind,
                              const AutomationSwitches& switches) {
  if (!switches.browser_use && !switches.headless_browser) return false;
  if (kind == zorbel::ProtocolKind::claude) return true;
  if (kind == zorbel::ProtocolKind::codex) return false;
  // An unset kind equals neither kind above, so such an agent is also judged by its file.
  auto home = platform::home_dir();
  if (!home.ok()) return false;
  return agent_config_has_automation(agent_base_name(agent), *home, agent_config_homes().kiro);
}

}  // namespace mirvane::core
