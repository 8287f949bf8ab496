// Test support: the agent daemon's answer to "ping" over a loopback
// WebSocket that a service handed out (its `backend.open` URL).
#pragma once

#include "base/codec/codec.h"
#include "base/codec/parse.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace mirvane::testing {

// The request the agent daemon answers with {"pong": true}.
inline constexpr char kAgentDaemonPing[] = R"({"type":"request","id":"1","method":"ping"})";

// Whether `msg` is the agent daemon's answer to kAgentDaemonPing.
inline bool is_agent_daemon_pong(const base::codec::Value& msg) {
  if (!msg.is_object()) return false;
  const base::codec::Value* type = msg.find("type");
  const base::codec::Value* id = msg.find("id");
  const base::codec::Value* result = msg.find("result");
  const base::codec::Value* pong = result && result->is_object() ? result->find("pong") : nullptr;
  return type && type->is_string() && type->as_string() == "response" && id && id->is_string() &&
         id->as_string() == "1" && pong && pong->is_bool() && pong->as_bool();
}

// Sends kAgentDaemonPing over `ws`, an open WebSocket to the agent daemon,
// and reads until its answer: "pong", the other answer to it as JSON, or
// what went wrong.
template <typename Ws>
boost::asio::awaitable<std::string> ping_over(Ws& ws) {
  auto [wec, written] = co_await ws.async_write(boost::asio::buffer(std::string_view(kAgentDaemonPing)),
                                                boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)written;
  if (wec) co_return "write: " + wec.message();
  for (;;) {
    boost::beast::flat_buffer buf;
    auto [rec, n] = co_await ws.async_read(buf, boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)n;
    if (rec) co_return "read: " + rec.message();
    auto msg = base::codec::parse(boost::beast::buffers_to_string(buf.data()));
    if (!msg.ok() || !msg->is_object()) continue;
    const base::codec::Value* type = msg->find("type");
    const base::codec::Value* id = msg->find("id");
    if (type && type->is_string() && type->as_string() == "response" && id && id->is_string() &&
        id->as_string() == "1")
      co_return is_agent_daemon_pong(*msg) ? "pong" : base::codec::to_json(*msg).value();
  }
}

// Over the WebSocket at `url` ("ws://127.0.0.1:<port><path>"): the agent
// daemon's answer to "ping", or what went wrong. With `answered`, the
// socket is kept open afterwards (the flag turns true once the answer came)
// and the text of how it ended is appended.
inline boost::asio::awaitable<std::string> ping_agent_daemon(std::string url,
                                               std::shared_ptr<std::atomic<bool>> answered) {
  const std::string rest = url.substr(std::string("ws://").size());
  const std::string authority = rest.substr(0, rest.find('/')), path = rest.substr(rest.find('/'));
  const auto port = static_cast<uint16_t>(std::stoi(authority.substr(authority.find(':') + 1)));
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws(co_await boost::asio::this_coro::executor);
  auto& tcp = boost::beast::get_lowest_layer(ws);
  tcp.expires_after(std::chrono::seconds(60));
  auto [cec] = co_await tcp.async_connect({boost::asio::ip::make_address("127.0.0.1"), port},
                                          boost::asio::as_tuple(boost::asio::use_awaitable));
  if (cec) co_return "connect: " + cec.message();
  auto [hec] = co_await ws.async_handshake(authority, path, boost::asio::as_tuple(boost::asio::use_awaitable));
  if (hec) co_return "handshake: " + hec.message();
  const std::string answer = co_await ping_over(ws);
  if (!answered || answer != "pong") co_return answer;
  *answered = true;
  // Everything else the daemon sends is read until the socket ends.
  tcp.expires_after(std::chrono::seconds(120));
  for (;;) {
    boost::beast::flat_buffer buf;
    auto [rec, n] = co_await ws.async_read(buf, boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)n;
    if (rec == boost::beast::error::timeout) co_return answer + ", still open";
    if (rec) co_return answer + ", ended";
  }
}

}  // namespace mirvane::testing
