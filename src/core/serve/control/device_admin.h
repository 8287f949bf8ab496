// The device administration methods ("devices." and the operation) that
// the desktop, the command line and the MCP server send through the local
// control listener: the account rows (list, state, sign out, hosting,
// rename, revoke, measure, cancel_login) are answered here.
//
// Parameters are read before anything changes: a missing text member gives
// "<key> is required", a missing boolean `enabled` "enabled is required".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::remote {

// One of the 29 method names (exact, case-sensitive).
bool is_device_admin_method(std::string_view method);
// A method whose row this build answers here.
bool device_admin_answers(std::string_view method);

// The answer of one request; a name outside the table gives "unknown device
// administration method '<name>'".
boost::asio::awaitable<base::Result<base::codec::Value>> device_admin_dispatch(
    std::string method, base::codec::Value params);

// The device list: the account's devices fetched from the relay (when
// signed in), this device when the relay list lacks it, then the paired
// devices no account entry stands for; each as the 16-key Device record.
boost::asio::awaitable<base::Result<base::codec::Value>> build_device_list();

// A headless server refuses account devices when sharing is off or strict
// is on (the translated refusal); anything else may share.
std::optional<std::string> account_sharing_refusal();

// The 13-key State record of devices.state.
base::codec::Value device_service_state();

}  // namespace mirvane::core::remote
