// tools.call, tools.approve, computer.stop and computer.reset: a tool call
// on this machine routed by kind (computer use, which needs macOS; a tool
// the host registered; a built-in tool) through the link's access rules and
// the person's approval, and the approved call resumed.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/calls/request_origin.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace zorbel {

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> tools_call(
    std::shared_ptr<DaemonState> state, mirvane::base::codec::Value params, RequestOrigin origin);

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> tools_approve(
    std::shared_ptr<DaemonState> state, mirvane::base::codec::Value params, RequestOrigin origin);

}  // namespace zorbel
