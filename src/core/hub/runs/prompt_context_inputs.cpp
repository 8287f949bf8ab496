/*
 * Collects what the context text needs into one ContextInputs and has context_blocks build the
 * string from it. The thread supplies its id, agent and kind, the hub state supplies hosts and
 * bots, and the rest comes from the process, the environment and the agents' settings. An
 * executable path or home variable that cannot be read leaves its field at its default instead of
 * failing the call.
 */
#include "core/hub/runs/prompt_context_inputs.h"

#include "core/links/agents/automation_mcp.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/links/agents/mcp_entries.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/model/paths.h"
#include "core/model/process_flags.h"
#include "core/model/tasks/schedule_text.h"
#include "core/model/threads/context_blocks.h"
#include "core/model/threads/text.h"
#include "platform/env/env.h"
#include "platform/process.h"

#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A non-object value, a missing key and a non-string member all give an empty string, so a host
// without a name still adds an empty entry to the device list.
std::string text_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

bool flag_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_bool() && m->as_bool();
}

// The other devices' names: the host list without this device and without
// SSH servers.
std::vector<std::string> other_device_names(const HubState& s) {
  std::vector<std::string> names;
  for (const auto& host : s.hosts)
    if (!flag_member(host, "ssh") && !flag_member(host, "is_self"))
      names.push_back(text_member(host, "name"));
  return names;
}

}  // namespace

// A bot id with no record in the store falls back to the agent id, just like a thread without a
// bot.
std::string thread_peer_name(const HubState& s, const Thread& t) {
  if (t.bot) {
    if (const Bot* bot = record_by_id(s.store.bots, *t.bot)) return bot->name;
  }
  return t.agent;
}

std::string hub_context_blocks(HubState& s, const Thread& t) {
  ContextInputs in;
  in.thread = t.id;
  const auto kind = agent_protocol_of(t.agent);
  in.claude = kind == zorbel::ProtocolKind::claude;
  in.codex = kind == zorbel::ProtocolKind::codex;
  in.devices = other_device_names(s);
  in.peer_name = thread_peer_name(s, t);
  if (auto exe = platform::current_executable(); exe.ok()) in.executable = path_lossy(exe.value());
  if (auto home = platform::env("MIRVANE_HOME")) in.home_var = utf8_lossy(*home);
  // The agents' own MCP files are brought up to date before they are read.
  mcp_inject_agent_configs();
  const AutomationSwitches switches = automation_switches();
  in.browser_use = switches.browser_use;
  in.headless_browser = switches.headless_browser;
  in.automation_mcp = automation_mcp_available(t.agent, kind, switches);
  in.connectors = pelluro::pelluro_connectors_enabled();
  // A bot, group, member_of or task value each turns this off, so a thread with bot "b1" gets
  // false on every build.
  in.ui = !t.bot && !t.group && !t.member_of && !t.task && !is_server_build();
  in.timezone = local_timezone_or_utc();
  in.skill_manual = path_lossy(app_skills_dir() / "mirvane" / "SKILL.md");
  return context_blocks(in);
}

}  // namespace mirvane::core
