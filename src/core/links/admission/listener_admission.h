// What the service's HTTP and WebSocket listeners share on top of the
// accept loop (base/net/accept_loop.h): the limits of a loopback listener,
// the read of the request that opens a connection, within the pre-auth
// limits, and the plain HTTP refusal.
#pragma once

#include "base/net/accept_loop.h"
#include "base/net/admission.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace mirvane::core {

// A loopback listener's limits: `max_open` connections at once, of which at
// most 64 still unauthenticated (early drop from 32 on), each given 5 s to
// send its opening request within 8 KiB. Loopback sources are all one
// address, so there is no per-source cap.
base::net::AdmissionLimits loopback_limits(std::size_t max_open);

// Accepts on `acceptor` until it closes, within loopback_limits(max_open),
// each connection on a strand of its own on the agent runtime and handed to
// `handler`; `name` names the listener in its log lines.
boost::asio::awaitable<void> loopback_accept_loop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                                                  const char* name, std::size_t max_open,
                                                  base::net::ConnectionHandler handler);

// Reads the opening request: its head and body within limits.preauth_bytes,
// within limits.deadline. The error of the read, if any.
boost::asio::awaitable<boost::system::error_code> read_opening_request(
    boost::beast::tcp_stream& stream, boost::beast::http::request<boost::beast::http::string_body>& req,
    const base::net::AdmissionLimits& limits);

// Answers `status` (with `body` as plain text when it is not empty) within
// `limit`, then shuts the connection in both directions.
boost::asio::awaitable<void> refuse_request(boost::beast::tcp_stream& stream,
                                            boost::beast::http::status status, std::string body = {},
                                            std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace mirvane::core
