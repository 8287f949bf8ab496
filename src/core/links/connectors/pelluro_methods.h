// The connector methods: the eight agent methods (`connectors.list`,
// `search_tools`, `describe_tool`, `call_read`, `call_write`, `access`,
// `connect`, `wait`), the twelve settings methods under their plain and
// `admin_` names, and the connect session with its wait.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/connectors/pelluro_transport.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::pelluro {

boost::asio::awaitable<base::Result<codec::Value>> pelluro_agent_method(std::string method,
                                                                       codec::Value params);
boost::asio::awaitable<base::Result<codec::Value>> pelluro_desktop_method(std::string method,
                                                                         codec::Value params);

// A settings method that changes the stored settings or spends the stored
// key (save, test, use_cloud, set_enabled, remove, disconnect, by either
// name): never run for an agent session, by any route.
bool pelluro_refused_to_agents(std::string_view method);

// The Connect card of a new or renewed session.
boost::asio::awaitable<base::Result<codec::Value>> pelluro_connect(const RequestContext& ctx,
                                                                  std::optional<std::string> connector,
                                                                  std::optional<std::string> connection_id,
                                                                  std::optional<std::string> return_url);
// Polls the session once a second for 1 to 60 seconds.
boost::asio::awaitable<base::Result<codec::Value>> pelluro_wait_session(
    const RequestContext& ctx, std::optional<std::string> connector, std::string session_id,
    uint64_t timeout_secs);

}  // namespace mirvane::core::pelluro
