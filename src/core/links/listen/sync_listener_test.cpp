#include "base/net/asio_names.h"
#include "core/links/listen/sync_listener.h"
#include "core/serve/dispatch/device_dispatch.h"
#include "core/links/listen/sync_listener_testing.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "core/links/sync/sync_state.h"
#include "eventually.h"
#include "idle_flood.h"
#include "temp_home.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

using Address = testing::ListenerAddress;
using Client = testing::ListenerClient;
Address parse(const std::string& url) { return testing::parse_listener_address(url); }

std::string request(const std::string& id, const std::string& method, const std::string& params) {
  return R"({"type":"request","id":")" + id + R"(","method":")" + method + R"(","params":)" + params + "}";
}

class SyncListener : public ::testing::Test {
 protected:
  void SetUp() override {
    device_dispatch_serve_sync();
    auto url = sync_listener_start();
    ASSERT_TRUE(url.ok()) << url.error().full();
    url_ = *url;
    addr_ = parse(url_);
  }
  void TearDown() override { sync_listener_stop(); }
  testing::TempHome home_;
  std::string url_;
  Address addr_;
};

TEST_F(SyncListener, EachCarrierHasItsOwnTokenOnOnePort) {
  EXPECT_TRUE(url_.starts_with("ws://127.0.0.1:")) << url_;
  EXPECT_NE(url_.find("/sync?token="), std::string::npos);
  EXPECT_EQ(addr_.token.size(), 36u);
  EXPECT_EQ(*sync_listener_start(), url_);
  const Address relay = parse(*sync_listener_address(SyncCarrier::relay));
  const Address peer = parse(*sync_listener_address(SyncCarrier::peer));
  EXPECT_EQ(relay.port, addr_.port);
  EXPECT_EQ(peer.port, addr_.port);
  EXPECT_NE(relay.token, addr_.token);
  EXPECT_NE(peer.token, relay.token);
  for (const auto& token : {addr_.token, relay.token, peer.token})
    EXPECT_EQ(Client(addr_.port).handshake("/sync?token=" + token), 101u);
}

TEST_F(SyncListener, HandshakesAreJudgedByOneTokenSegmentOfTheQuery) {
  std::string upper = addr_.token;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string& t = addr_.token;
  struct Case {
    std::string target;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"/sync?token=" + t, 101},        {"/?token=" + t, 101},
      {"/other?a=1&token=" + t, 101},   {"/sync?token=" + t + "&b=2", 101},
      {"/PTY?token=" + t, 101},         {"/pty?token=" + t, 101},
      {"/browser?token=" + t, 101},     {"/sync?token=" + upper, 403},
      {"/sync?token=" + t + "%20", 403}, {"/sync?token=%20" + t, 403},
      {"/sync", 403},                    {"/sync?tok=" + t, 403},
      {"/sync?token=", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(Client(addr_.port).handshake(c.target), c.status) << c.target;
}

// Handshakes without a carrier's token are refused; the service's log tells
// the first of them once, not one line per refusal.
TEST_F(SyncListener, WrongTokensAreLoggedOncePerStreak) {
  std::mutex mu;
  std::vector<std::string> lines;
  base::set_log_sink([&](std::string_view line) {
    std::lock_guard lock(mu);
    if (line.find("sync listener") != std::string_view::npos) lines.emplace_back(line);
  });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Client(addr_.port).handshake("/sync?token=wrong"), 403u);
  EXPECT_EQ(Client(addr_.port).handshake("/sync?token=" + addr_.token), 101u);
  base::set_log_sink({});
  std::lock_guard lock(mu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" INFO mirvane: sync listener: wrong token: refused a connection from 127.0.0.1\n"))
      << lines[0];
}

TEST_F(SyncListener, RequestsAreAnsweredByIdAndOtherMessagesIgnored) {
  Client c(addr_.port);
  ASSERT_EQ(c.handshake("/sync?token=" + addr_.token), 101u);
  c.send(R"({"type":"event","event":{}})");
  c.send("not json");
  c.send(R"({"type":"hello"})");
  c.send(request("7", "nothing.here", "{}"));
  EXPECT_EQ(c.read(), R"({"type":"response","id":"7","error":"unknown method 'nothing.here'"})");
  // A poll that is up to date is held; a quick request sent after it is
  // answered first.
  c.send(request("8", "threads.changes", "{}"));
  auto first = codec::parse(c.read());
  ASSERT_TRUE(first.ok());
  const codec::Value* result = first->find("result");
  ASSERT_NE(result, nullptr);
  codec::Value held = codec::Value::object();
  held.set("epoch", *result->find("epoch"));
  held.set("cursor", std::max<std::uint64_t>(result->find("cursor")->as_u64(), 1));
  c.send(request("9", "threads.changes", *codec::to_json(held)));
  c.send(request("10", "threads.list", "null"));
  EXPECT_EQ(c.read(), R"({"type":"response","id":"10","result":[]})");
  // Closing ends the connection; the held request finishes on its own.
  c.close();
}

}  // namespace
}  // namespace mirvane::core

namespace mirvane::core {
namespace {

// A flood of idle connections, more than may wait for their request at
// once, does not keep a real client out: it is served while the flood
// still holds its sockets (not once the flood's deadline has let them go).
TEST_F(SyncListener, IdleConnectionsAboveTheCapDoNotKeepARealClientOut) {
  testing::IdleFlood flood(static_cast<uint16_t>(std::stoi(addr_.port)), 300);
  ASSERT_EQ(flood.connected(), 300u);
  unsigned status = 0;
  ASSERT_TRUE(testing::eventually([&] {
    try {
      status = Client(addr_.port).handshake("/sync?token=" + addr_.token);
    } catch (const std::exception&) {
      status = 0;
    }
    return status == 101 || flood.still_open() == 0;
  }));
  EXPECT_EQ(status, 101u);
  EXPECT_GT(flood.still_open(), 0u);
  // And the flood's surplus was closed at once, not left holding sockets.
  EXPECT_TRUE(testing::eventually([&] { return flood.still_open() <= 64; }));
}

// A request head far over the pre-auth limit is cut, not buffered.
TEST_F(SyncListener, AnOversizedOpeningRequestIsCut) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(std::stoi(addr_.port))});
  const std::string head = "GET /sync?token=" + addr_.token + " HTTP/1.1\r\nHost: x\r\nX-Filler: ";
  asio::write(s, asio::buffer(head));
  const std::string chunk(64 * 1024, 'a');
  std::size_t sent = 0;
  boost::system::error_code ec;
  while (!ec && sent < (60u << 20)) sent += asio::write(s, asio::buffer(chunk), ec);
  EXPECT_TRUE(ec) << "60 MiB of request head were taken in";
  EXPECT_LT(sent, 16u << 20);
}

}  // namespace
}  // namespace mirvane::core
