// The device methods that show and change how browser use stands here:
// "browser.status" and "automation.config".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

namespace mirvane::core {

// The status object: the policy's switches and lists, the extension (none
// can connect in this build), the native host's manifest, the browser
// executable and the headless browser's tabs. Never fails.
boost::asio::awaitable<base::codec::Value> browser_status();

// Blocking. An object with at least one key updates the policy (and renews
// the agents' MCP entries); anything else reads it. The policy as saved or
// read.
base::Result<base::codec::Value> automation_config(const base::codec::Value& params);

}  // namespace mirvane::core
