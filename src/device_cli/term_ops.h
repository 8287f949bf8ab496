// The road to a device's persistent terminals: the service hands out the
// PTY service's URL (`backend.open` of "mirvane.pty"), then one exchange
// with it. Shared by `mirvane term` and the MCP server's terminal tool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>

namespace mirvane::core {

// One request of the PTY protocol to this device's (or the named device's)
// PTY service; its reply, or the error. While this computer's service is
// not running, the user's requests here go to a running standalone
// `mirvane pty-daemon`.
base::Result<base::codec::Value> term_ops_request(const std::optional<std::string>& device,
                                                  const base::codec::Value& request);

// One terminal action (ls/list, new, read, send, kill/close) with the tool's
// arguments object; argument errors come before anything is sent.
base::Result<base::codec::Value> term_ops_run(const std::optional<std::string>& device, const std::string& action,
                                              const base::codec::Value& args);

// The request term_ops_run would send, or its argument error.
base::Result<base::codec::Value> term_ops_build(const std::string& action, const base::codec::Value& args);

}  // namespace mirvane::core
