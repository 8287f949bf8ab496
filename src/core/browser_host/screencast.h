// The screencast page session: one headless page shown to one viewer as
// JPEG frames (and a PNG still once the picture has been quiet for 220 ms
// when the viewer asked for one), driven by the viewer's keys, text, mouse,
// wheel, navigation and resize requests, with the page's address, title and
// history position reported as "navigated" events.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

using HostWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

struct OpenParams {
  uint32_t width = 960;
  uint32_t height = 720;
  double dpr = 1.0;
  bool supports_png = false;
  std::optional<std::string> url;
};

// The open request's members with their defaults and clamps.
OpenParams open_params_from(const base::codec::Value& request);

// What one viewer request asks of the session.
struct ViewerStep {
  enum class Kind {
    ignore,
    command,     // send `method` with `params`
    refuse,      // send the event `params` to the viewer
    navigation,  // raise the generation; send `method` (or, with a
                 // history step, ask for the history first)
    resize,      // the new viewport
    ports,       // a fresh "ports" event
  };
  Kind kind = Kind::ignore;
  std::string method;
  base::codec::Value params;
  int history_step = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double dpr = 0;
};
ViewerStep screencast_viewer_step(const base::codec::Value& request, const OpenParams& current);

// True for the addresses a viewer may open: http, https and about:blank.
// Anything else (file:, chrome:, javascript:, data:) would let a viewer on
// another device read this device through the screencast.
bool viewer_url_allowed(std::string_view url);
// The error text a refused address gets.
std::string viewer_url_refused();

// Writes `v` as one text message.
boost::asio::awaitable<base::Status> viewer_send_json(HostWebSocket& viewer, const base::codec::Value& v);

// Runs the session until the viewer or the page goes away (success), or
// until setting it up fails (the error). `viewer` must run on the calling
// coroutine's strand; it is read and written only here while this runs.
boost::asio::awaitable<base::Status> cdp_page_session(HostWebSocket& viewer, std::string devtools_page_url,
                                                      std::optional<base::codec::Value> user_agent_override,
                                                      OpenParams params, std::vector<uint16_t> ports);

// The `Page.startScreencast` bound of a viewport: size times dpr, rounded
// half away from zero, limited to 3840 x 2400.
std::pair<int64_t, int64_t> screencast_max_size(uint32_t width, uint32_t height, double dpr);

}  // namespace mirvane::core
