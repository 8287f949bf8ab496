// The agent daemon's route on the sync listener: only the relay carrier's
// token opens it, a process without a daemon refuses it, and with a daemon
// every message passes unchanged both ways (the stand-in's garbage too).
#include "core/serve/sync_listener.h"
#include "core/zorbel_bridge/link_test_fixture.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// ws://127.0.0.1:<port>/sync?token=<token>: the port and the token.
std::pair<std::string, std::string> port_and_token(const std::string& url) {
  const auto colon = url.rfind(':');
  const auto slash = url.find('/', colon);
  return {url.substr(colon + 1, slash - colon - 1), url.substr(url.find("token=") + 6)};
}

// A blocking client of the listener.
class RouteClient {
 public:
  explicit RouteClient(const std::string& port) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", port));
  }
  // The handshake's HTTP status: 101 when upgraded.
  unsigned handshake(const std::string& target) {
    websocket::response_type res;
    beast::error_code ec;
    ws_.handshake(res, "127.0.0.1", target, ec);
    return res.result_int();
  }
  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  std::string read() {
    beast::flat_buffer b;
    ws_.read(b);
    return beast::buffers_to_string(b.data());
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

struct ZorbelRoute : LinkFixture {
  void TearDown() override {
    sync_listener_stop();
    LinkFixture::TearDown();
  }
};

TEST_F(ZorbelRoute, OnlyTheRelayCarrierReachesTheDaemonAndMessagesPassUnchanged) {
  const auto core = port_and_token(*sync_listener_address(SyncCarrier::core));
  const auto relay = port_and_token(*sync_listener_address(SyncCarrier::relay));
  const auto peer = port_and_token(*sync_listener_address(SyncCarrier::peer));
  const std::string& port = core.first;
  // No daemon in this process yet.
  EXPECT_EQ(RouteClient(port).handshake("/zorbel?token=" + relay.second), 503u);
  start_stand_in("garbage");
  struct Case {
    std::string target;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"/zorbel?token=" + core.second, 403},
      {"/zorbel?token=" + peer.second, 403},
      {"/zorbel?token=" + relay.second + "x", 403},
      {"/zorbel", 403},
      {"/zorbel?token=" + relay.second, 101},
      {"/zorbel?a=1&token=" + relay.second, 101},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteClient(port).handshake(c.target), c.status) << c.target;

  RouteClient c(port);
  ASSERT_EQ(c.handshake("/zorbel?token=" + relay.second), 101u);
  c.send(R"({"type":"request","id":"5","method":"machine.info","params":{}})");
  // The stand-in's noise first, as it sent it, then the reply.
  EXPECT_EQ(c.read(), "not json {");
  EXPECT_EQ(c.read(), R"({"type": "something else"})");
  EXPECT_EQ(c.read(), R"({"type": "response", "id": "999999", "result": 1})");
  EXPECT_EQ(c.read(), R"({"type": "response", "id": "5", "result": {"method": "machine.info"}})");
}

}  // namespace
}  // namespace mirvane::core
