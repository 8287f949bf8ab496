// The machine-tool router: tool, file, execution and computer-use methods.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/calls/request_origin.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace zorbel {

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> machine_method(
    std::shared_ptr<DaemonState> state, std::string method, mirvane::base::codec::Value params,
    RequestOrigin origin);

}  // namespace zorbel
