// The SSH servers this device reaches, as far as the rest of the service
// needs them now: whether a server runs the Mirvane service itself. The
// servers store fills the table; every lookup takes its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Records (or replaces) a server's entry. `removed` servers are still found:
// their threads keep their home until the user deletes them.
void ssh_servers_put(const std::string& name, bool core, bool removed = false);

// For "ssh:<name>": the `core` flag of that server's entry. False for any
// other device id and for a server without an entry.
bool ssh_device_has_core(std::string_view device);

// The device id under which server `name` is listed: "ssh:" + name.
std::string ssh_device_id(std::string_view name);

// How a server is reached, for display: "user@host:port", with the user and
// the port only when the server has them.
std::string ssh_target_label(std::string_view host, std::optional<std::string_view> user,
                             std::optional<uint16_t> port);

// True when `device` is at least four bytes long and begins with "ssh:".
bool is_ssh_device_id(std::string_view device);

// True when "ssh:<name>" names a server that is configured (has an entry
// that was not removed from the settings).
bool ssh_server_configured(std::string_view device);

}  // namespace mirvane::core
