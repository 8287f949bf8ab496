// The DevTools channel to one page: a WebSocket of its own per operation,
// commands sent one at a time and matched to their replies by id.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirvane::core {

struct CdpCommand {
  std::string method;
  base::codec::Value params;  // an object
};

using CdpPageSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// The page's DevTools WebSocket, connected and upgraded within 10 s ("timed
// out connecting to Chromium CDP") on the calling coroutine's executor,
// taking messages up to 64 MiB. Only loopback addresses are reached.
boost::asio::awaitable<base::Result<CdpPageSocket>> cdp_open_page_socket(std::string devtools_page_url);

// The text of one DevTools command: {"id":…,"method":…,"params":…}.
base::Result<std::string> cdp_command_text(uint64_t id, std::string_view method,
                                           const base::codec::Value& params);

// One open page connection. Owned by the one operation that opened it.
class CdpConnection {
 public:
  // Connects and completes the handshake within 10 s ("timed out
  // connecting to Chromium CDP").
  static boost::asio::awaitable<base::Result<CdpConnection>> connect(std::string devtools_page_url);

  CdpConnection(CdpConnection&&) noexcept;
  CdpConnection& operator=(CdpConnection&&) noexcept;
  ~CdpConnection();

  // Writes the command with `id` and waits up to 20 s for its reply: the
  // reply's `result` (null when absent) or its error.
  boost::asio::awaitable<base::Result<base::codec::Value>> send(uint64_t id, const std::string& method,
                                                                const base::codec::Value& params);
  // Sends a close frame; failures are ignored.
  boost::asio::awaitable<void> close();

  struct Impl;

 private:
  explicit CdpConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Connects, sends the commands in order (ids 1, 2, ...), closes: the results
// in command order, or the first failure.
boost::asio::awaitable<base::Result<std::vector<base::codec::Value>>> cdp_run_commands(
    std::string devtools_page_url, std::vector<CdpCommand> commands);

// Runtime.evaluate by value with promises awaited: the value (null for
// undefined), or the script's exception text.
boost::asio::awaitable<base::Result<base::codec::Value>> cdp_evaluate(std::string devtools_page_url,
                                                                      std::string expression);

}  // namespace mirvane::core
