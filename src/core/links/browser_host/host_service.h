// The browser host service `mirvane.browser`: a WebSocket endpoint on
// 127.0.0.1, started at most once per process, whose address
// "ws://127.0.0.1:{port}/browser?token={token}" every caller shares. Each
// upgraded connection runs one host session.
//
// The token (a fresh version-4 UUID, 32 lowercase hex digits) is compared
// in constant time and never logged; neither are request targets. A
// connection has 5 s to send its upgrade request within 8 KiB, at most 64
// are at that step at once (core/links/admission/listener_admission.h), and 256 sessions
// run at once.
#pragma once

#include "base/net/admission.h"
#include "base/result.h"
#include "core/links/browser_host/host_session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace mirvane::core {

// The service's address; the first successful call starts the listener.
// A failed bind leaves the service unstarted, so the next call tries again.
boost::asio::awaitable<base::Result<std::string>> browser_host_service_start();

// True when one "&"-separated piece of the target's query is exactly
// "token=" and `token` (no decoding; letter case counts). The path is not
// looked at.
bool token_query_check(std::string_view token, std::string_view target);

// Accepts connections until the acceptor is closed (base/net/accept_loop.h);
// each session waits at most `first_message_limit` for its first message.
boost::asio::awaitable<void> browser_host_accept_loop(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                                                      std::string token,
                                                      std::chrono::milliseconds first_message_limit = kFirstMessageLimit);

// One accepted connection: the upgrade with its token check (403 on a wrong
// token), then the host session.
boost::asio::awaitable<void> browser_host_connection(boost::asio::ip::tcp::socket socket,
                                                     std::shared_ptr<base::net::Ticket> ticket, std::string token,
                                                     std::chrono::milliseconds first_message_limit = kFirstMessageLimit);

// Upgrades a request some other listener has read and admitted, and runs
// the host session on it. `stream` must run on the calling strand.
boost::asio::awaitable<void> browser_host_upgrade(boost::beast::tcp_stream stream,
                                                  boost::beast::http::request<boost::beast::http::string_body> req);

}  // namespace mirvane::core
