// Which agents the user enabled on which device. A device is named by an
// optional device id: none is this computer.
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "core/links/zorbel_bridge/client.h"

#include <memory>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The shared client of the device's agent daemon (the service "zorbel");
// the same device always gives the same client.
std::shared_ptr<AgentBridgeClient> device_zorbel_service(const std::optional<std::string>& device);

// Asks the daemon behind `client` for its machine description
// ("machine.info" with {}): the device's home folder, system and agents.
// Wait for the reply with agent_bridge_recv.
AgentBridgeReceiver device_machine_info(const std::shared_ptr<AgentBridgeClient>& client);

// The device's enabled agents: this computer's list for no device or for a
// device that has no list of its own yet.
const std::vector<std::string>& enabled_agents_for_device(
    const Prefs& prefs, const std::optional<std::string>& device);

// Whether `agent` (exact id) is in that list.
bool agent_enabled_for_device(const Prefs& prefs, const std::optional<std::string>& device,
                              std::string_view agent);

// Enables (appends at the end, moving it there if it was enabled) or
// disables the agent on the device. The first change for a device gives it
// its own list, a copy of this computer's. Changes `prefs` only; the caller
// saves them.
void set_agent_enabled_for_device(Prefs& prefs, const std::optional<std::string>& device,
                                  std::string_view agent, bool enabled);

}  // namespace mirvane::core
