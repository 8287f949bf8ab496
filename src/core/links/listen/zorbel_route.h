// The agent daemon's route on the sync listener, for the relay hosting: a
// WebSocket upgrade to /zorbel (with the relay carrier's token) is joined to
// a fresh connection to this process's agent daemon, looked up (and started
// when it does not run) at each upgrade. The daemon's own token stays in
// this process: the relay's host loop only ever knows the sync listener's
// relay address.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string_view>

namespace mirvane::core {

// The target's path (before any query) is exactly "/zorbel".
bool is_zorbel_route(std::string_view target);

// Serves one upgrade of the route: 426 for a request that is no upgrade,
// 503 when the daemon cannot be started here, 502 when it does not accept
// the connection; else every message passes unchanged both ways until
// either side ends.
boost::asio::awaitable<void> zorbel_sync_route(boost::beast::tcp_stream stream,
                                               boost::beast::http::request<boost::beast::http::string_body> req);

}  // namespace mirvane::core
