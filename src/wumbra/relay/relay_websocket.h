// A client WebSocket, over TCP (ws) or TLS (wss): the relay's host and
// stream connections and the local services' WebSockets. Every operation
// runs on the socket's own strand, so one receive and one send may be in
// flight at once from any tasks. The WebSocket layer answers pings itself;
// pings and pongs count as traffic (last_traffic) but are not delivered.
#pragma once

#include "wumbra/relay/relay_net.h"

#include <boost/asio/strand.hpp>
#include "base/result.h"


#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace wumbra {

enum class RelayMessageKind { text, binary, close };

struct RelayMessage {
  RelayMessageKind kind = RelayMessageKind::binary;
  std::string payload;
  // For close: the code, none for a close without a close frame.
  std::optional<std::uint16_t> close_code;
};

class RelayWebSocket {
 public:
  struct Impl;
  explicit RelayWebSocket(std::unique_ptr<Impl> impl);
  ~RelayWebSocket();
  RelayWebSocket(const RelayWebSocket&) = delete;
  RelayWebSocket& operator=(const RelayWebSocket&) = delete;

  // The next data or close message; none when the connection ended without
  // a close message; an error for a broken connection.
  boost::asio::awaitable<RelayResult<std::optional<RelayMessage>>> receive();
  // Sends one text or binary message.
  boost::asio::awaitable<mirvane::base::Status> send(RelayMessageKind kind, std::string payload);
  // As send, but a send that has not finished within `limit` drops the
  // connection and fails with "timed out".
  boost::asio::awaitable<mirvane::base::Status> send_within(
      RelayMessageKind kind, std::string payload, std::chrono::steady_clock::duration limit);
  // Sends a close message without code or reason.
  boost::asio::awaitable<mirvane::base::Status> send_close();
  boost::asio::awaitable<mirvane::base::Status> send_close_within(
      std::chrono::steady_clock::duration limit);
  // Drops the connection at once; pending operations fail.
  void close();
  // When the last message, ping or pong arrived.
  std::chrono::steady_clock::time_point last_traffic() const;

 private:
  // Shared with the operations in flight, which may outlive this handle.
  std::shared_ptr<Impl> impl_;
};

struct WsOpenOptions {
  // "Bearer <token>" is sent in Authorization when set.
  std::optional<std::string> bearer;
  std::shared_ptr<boost::asio::ssl::context> tls;  // for wss; made when none
  NetLimits limits;
};

// Opens a ws or wss URL. Failures: kind url for another scheme or a bad
// bearer value (before any traffic), websocket for connection, TLS and
// protocol failures, ws_status with the status for an HTTP answer other
// than 101.
boost::asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> open_websocket(
    const mirvane::base::WebUrl& url, WsOpenOptions options);

}  // namespace wumbra
