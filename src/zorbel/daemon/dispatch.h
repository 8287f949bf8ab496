// The single entry through which the agent daemon answers a request: the
// method table with its local-only methods, the routing by family and the
// `ping` reply. Requests from the daemon's own endpoint come with the local
// origin; a hub's requests come through its hub link with a hub origin.
//
// A hub caller that has no entry in the configuration is refused whatever it
// asks (link_access.h). A local-only method called by a hub answers exactly
// like an unknown one: "unknown method `<method>`".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/calls/request_origin.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace zorbel {

// The agent-link library version and the wire protocol number.
inline constexpr const char* kDaemonVersion = "0.3.28";
inline constexpr uint64_t kProtocolVersion = 1;

enum class MethodFamily { admin, session, machine, upload };

struct MethodInfo {
  std::string_view name;
  bool local_only;
  MethodFamily family;
};

// The entry of a method name (compared byte for byte), or nullptr.
const MethodInfo* daemon_method_find(std::string_view method);

boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>>
zorbel_dispatch_request(std::shared_ptr<DaemonState> state, std::string method,
                        mirvane::base::codec::Value params, RequestOrigin origin);

}  // namespace zorbel
