// The one headless browser of this process: started on first use with a
// profile of its own, checked on every use, replaced when it has ended or
// stopped answering, and ended with its whole process group when a launch
// fails, when it is replaced and when the service stops.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

// The DevTools port (on 127.0.0.1) of a running, answering browser.
// Serialised: concurrent callers wait for one launch and share its browser.
boost::asio::awaitable<base::Result<uint16_t>> ensure_headless_browser();

// The port of a "ws://127.0.0.1:<port>/..." address in a line of the
// browser's standard error.
std::optional<uint16_t> devtools_port_from_line(std::string_view line);

// The user-agent override for the browser on `port`: the launched browser's
// own when it is that one, else built from its version document. Never fails.
boost::asio::awaitable<std::optional<base::codec::Value>> user_agent_override_for_port(uint16_t port);

// Ends the headless browser and every process of its group (SIGTERM, then
// SIGKILL after 5 s) and waits for it. Blocking; for the service's stop.
void end_headless_browser();

}  // namespace mirvane::core
