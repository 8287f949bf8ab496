// Passing an accepted WebSocket upgrade on to a WebSocket server on this
// machine's loopback: the upstream is connected and upgraded first (so a
// refusal can still answer the request), then the request is accepted and
// every message passes unchanged both ways, text or binary, until either
// side ends, which closes both.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirvane::core {

struct LocalWsUpstream {
  uint16_t port = 0;
  // The upgrade's target there, with its token.
  std::string target;
  // A header set on the accepted upgrade's answer, when named.
  std::string answer_header;
  std::string answer_value;
  // Message limits: from the client, and from the upstream.
  std::size_t client_message_max = 16u << 20;
  std::size_t upstream_message_max = 16u << 20;
};

// 502 when the upstream does not connect or upgrade within 10 s.
boost::asio::awaitable<void> pass_on_to_local_ws(boost::beast::tcp_stream stream,
                                                 boost::beast::http::request<boost::beast::http::string_body> req,
                                                 LocalWsUpstream upstream);

}  // namespace mirvane::core
