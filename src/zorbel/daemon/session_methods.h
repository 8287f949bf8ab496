// The session methods of the daemon (session.create ... session.approve)
// and session.upload_file, in front of the agent sessions: parameters read
// in their fixed order, sessions resolved for the caller, the rules for hub
// callers, and the caller's view of every session record.
//
// A session created or reconfigured by a hub never gets more access than
// the hub link's own level.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/calls/request_origin.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace zorbel {

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> session_method(
    std::shared_ptr<DaemonState> state, std::string method, mirvane::base::codec::Value params,
    RequestOrigin origin);

// session.upload_file; the link access check has already passed.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>>
daemon_session_upload_file(std::shared_ptr<DaemonState> state, mirvane::base::codec::Value params,
                           RequestOrigin origin);

}  // namespace zorbel
