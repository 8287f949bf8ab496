#include "core/links/pty_host/pty_listener.h"

#include "base/net/asio_names.h"
#include "eventually.h"
#include "idle_flood.h"
#include "temp_home.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// The HTTP status of a WebSocket handshake for `target`; 0 when the
// connection was closed first.
unsigned handshake(uint16_t port, const std::string& target) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  boost::system::error_code ec;
  beast::get_lowest_layer(ws).connect({asio::ip::address_v4::loopback(), port}, ec);
  if (ec) return 0;
  websocket::response_type res;
  ws.handshake(res, "127.0.0.1", target, ec);
  if (ec && ec != websocket::error::upgrade_declined) return 0;
  return res.result_int();
}

// Idle connections, more than may wait for their upgrade at once, do not
// lock the terminals: the user's client is served while they are held.
TEST(PtyListener, IdleConnectionsAboveTheCapDoNotLockTheTerminals) {
  testing::TempHome home;
  auto listening = pty_listener_start();
  ASSERT_TRUE(listening.ok()) << listening.error().full();
  testing::IdleFlood flood(listening->port, 200);
  ASSERT_EQ(flood.connected(), 200u);
  unsigned status = 0;
  ASSERT_TRUE(testing::eventually([&] {
    status = handshake(listening->port, "/pty?token=" + listening->token);
    return status == 101 || flood.still_open() == 0;
  }));
  EXPECT_EQ(status, 101u);
  EXPECT_GT(flood.still_open(), 0u);
  // A wrong token is still refused (once a try is not dropped early).
  unsigned refused = 0;
  EXPECT_TRUE(testing::eventually([&] { return (refused = handshake(listening->port, "/pty?token=wrong")) != 0; }));
  EXPECT_EQ(refused, 403u);
}

}  // namespace
}  // namespace mirvane::core
