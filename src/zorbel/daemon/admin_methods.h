// The daemon-level methods: ping, daemon.status, machine.info, the local
// control methods (daemon.shutdown, hub.reload, env.reload, gc.run),
// daemon.update, agents.list and agents.models.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/calls/request_origin.h"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace zorbel {

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> admin_method(
    DaemonState& state, std::string_view method, const mirvane::base::codec::Value& params,
    const RequestOrigin& origin);

// The reply of daemon.status for `origin`.
mirvane::base::codec::Value daemon_status_value(DaemonState& state, const RequestOrigin& origin);

// hub.reload: loads config.json, installs the extra executable folders,
// replaces the shared configuration and raises the changed signal.
mirvane::base::Status daemon_reload_config(DaemonState& state);

}  // namespace zorbel
