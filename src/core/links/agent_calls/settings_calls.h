// The agent calls of the settings pages and the model picker: agent lists,
// model lists, the connection test, removal and launch settings, on this
// computer or, named by a device id, on a paired device's "mirvane"
// service. Each starter returns at once with a one-shot receiver; the work
// runs on the agent runtime. Waiting with agent_settings_recv gives the
// outcome, or "the agent runtime stopped" when the work ended without one.
#pragma once

#include "base/oneshot.h"
#include "base/result.h"
#include "core/links/agents/config_snapshot.h"
#include "core/links/zorbel_bridge/client.h"
#include "zorbel/agents/model_info.h"
#include "zorbel/backend_event.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

template <typename T>
using AgentSettingsReceiver = base::OneShotReceiver<base::Result<T>>;

template <typename T>
base::Result<T> agent_settings_recv(AgentSettingsReceiver<T>& rx) {
  auto got = rx.wait();
  if (!got) return base::Error(std::string(kAgentRuntimeStopped));
  return std::move(*got);
}

// `agents.list` with {} (the isolated homes refreshed first for this
// computer's client) or with {"check_updates": true} (never refreshed).
AgentBridgeReceiver agent_bridge_agents_list(const std::shared_ptr<AgentBridgeClient>& client);
AgentBridgeReceiver agent_bridge_agents_list_checked(const std::shared_ptr<AgentBridgeClient>& client);

// Whether the agent lists its models only on its command line (Cursor's
// agent): by id, base agent, protocol kind or the program's file name.
bool is_cursor_agent(std::string_view agent, const std::optional<std::string>& command_path);

// The daemon's "agents.models", and for Cursor's agent an empty answer
// followed by its own listing run through "exec" (the given program,
// "cursor-agent", "agent"; "models" then "--list-models").
base::Result<std::vector<zorbel::ModelInfo>> agent_models_task(
    const std::shared_ptr<AgentBridgeClient>& client, const std::string& agent,
    const std::optional<std::string>& command_path, bool cursor);
AgentSettingsReceiver<std::vector<zorbel::ModelInfo>> agent_bridge_models_start(
    const std::shared_ptr<AgentBridgeClient>& client, const std::string& agent,
    const std::optional<std::string>& command_path);

// The editor's snapshot of an agent: on this computer with its stored
// arguments, else from the device ("agents.config_get" {"agent"}).
AgentSettingsReceiver<AgentConfigSnapshot> agents_config_get(const std::optional<std::string>& device,
                                                             const std::string& agent);

// The connection test; a device's "elapsed_ms" (a non-negative integer,
// else 0) is its duration.
AgentSettingsReceiver<std::chrono::milliseconds> agent_bridge_agents_test_start(
    const std::string& agent, const std::vector<std::string>& extra_args);
AgentSettingsReceiver<std::chrono::milliseconds> agents_test(const std::optional<std::string>& device,
                                                             const std::string& agent,
                                                             const std::vector<std::string>& extra_args);

// Removes a custom agent and its copies entry, then reloads this computer's
// daemon. Built-in agents are refused with "cannot delete a built-in agent".
base::Status agent_delete_task(const std::string& agent);
AgentSettingsReceiver<base::Unit> agent_bridge_agents_delete_start(const std::string& agent);
AgentSettingsReceiver<base::Unit> agents_delete(const std::optional<std::string>& device,
                                                const std::string& agent);

// A launch change: without a protocol through agent_launch_update, with
// one as a custom agent of that protocol ("an executable is required"
// without a program); then the copies entry when `source` is given, and
// the daemon reloaded.
struct LaunchSettings {
  std::string agent;
  std::optional<std::string> source;
  std::optional<zorbel::ProtocolKind> protocol;
  std::string name;
  std::optional<std::string> command;
  std::vector<std::pair<std::string, std::string>> env;
};
base::Status agent_launch_set_task(const LaunchSettings& settings);
AgentSettingsReceiver<base::Unit> agent_bridge_agents_launch_set_start(LaunchSettings settings);
// Routed by device: a device gets "agents.launch_set" with "agent",
// "source", "new_protocol", "name", "command", "env", "args", "set_launch";
// on this computer nothing happens unless `set_launch`.
AgentSettingsReceiver<base::Unit> agents_launch_set(const std::optional<std::string>& device,
                                                    LaunchSettings settings,
                                                    std::vector<std::string> args, bool set_launch);

// The parameters a device gets for a launch change, in their order.
base::codec::Value launch_set_params(const LaunchSettings& settings, const std::vector<std::string>& args,
                                     bool set_launch);

}  // namespace mirvane::core
