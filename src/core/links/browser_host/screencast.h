// The screencast page session: one headless page shown to one viewer as
// JPEG frames (and a PNG still once the picture has been quiet for 220 ms
// when the viewer asked for one), driven by the viewer's keys, text, mouse,
// wheel, navigation and resize requests, with the page's address, title and
// history position reported as "navigated" events.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_host/cdp_pipe.h"
#include "core/links/browser_host/host_requests.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

using HostWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// local_dev_server_ports on the blocking pool; empty when that fails.
boost::asio::awaitable<std::vector<uint16_t>> local_dev_server_ports_async();

// Writes `v` as one text message.
boost::asio::awaitable<base::Status> viewer_send_json(HostWebSocket& viewer, const base::codec::Value& v);

// Runs the session on the page `target_id` of `browser` until the viewer
// or the page goes away (success), or until setting it up fails (the
// error). `viewer` must run on the calling
// coroutine's strand; it is read and written only here while this runs.
boost::asio::awaitable<base::Status> cdp_page_session(HostWebSocket& viewer, std::shared_ptr<CdpPipe> browser,
                                                      std::string target_id,
                                                      std::optional<base::codec::Value> user_agent_override,
                                                      OpenParams params, std::vector<uint16_t> ports);

}  // namespace mirvane::core
