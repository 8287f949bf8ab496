// Opening a named service of an SSH server as a WebSocket: `ssh -W` relays
// its standard streams to a loopback port of the server, and the WebSocket
// client handshake runs over them. No port opens on this computer; dropping
// the connection ends the `ssh` process behind it.
#pragma once

#include "core/links/ssh/ssh_command.h"
#include "core/links/zorbel_bridge/local_service.h"

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace mirvane::core {

// The four services reachable over SSH: the agent daemon on /ws, the device
// methods on /sync, the browser host on /browser, the terminals on /pty.
enum class SshServiceKind { Agent, Sync, Browser, Pty };

// Where the server's services listen on its loopback, as its core.json says:
// the core service's `port` and `token`, the agent daemon's in `agent`.
// Tokens are secrets: never logged.
struct Endpoints {
  std::string core_token;
  uint16_t core_port = 0;
  std::string agent_token;
  uint16_t agent_port = 0;
  bool operator==(const Endpoints&) const = default;
};

// Reads `{"token", "port", "agent": {"token", "port"}, ...}`; other keys are
// ignored.
base::Result<Endpoints> endpoints_from_json(std::string_view text);

// Both ports non-zero and both tokens non-empty.
bool endpoints_usable(const Endpoints& e);

// "ws://127.0.0.1:<port>/<path>?token=<form-encoded token>".
std::string ssh_service_url(const Endpoints& e, SshServiceKind kind);

using SshLinkResult = std::variant<ServiceLink, SshError>;

// One service through a tunnel: attempts retried while `ssh` reports a
// connection closed before the sign-in; PTY refused (no `x-mirvane-service:
// pty` in the answer) as pty_unsupported.
boost::asio::awaitable<SshLinkResult> open_ssh_service(const SshServer& server,
                                                       const Endpoints& endpoints,
                                                       SshServiceKind kind);

}  // namespace mirvane::core
