#include "wumbra/pipe/bridge_pump.h"

#include "base/runtime.h"
#include "eventually.h"
#include "run_async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <utility>

namespace wumbra {
namespace {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;
using mirvane::testing::eventually;
using mirvane::testing::run_async;
using mirvane::testing::start_async;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, WsMessage)>;

// One side of an in-memory WebSocket: what it sends goes into `out`, what
// it receives comes from `in`. A channel of capacity 0 takes a message only
// when the other side reads it.
class MemorySocket final : public MessageSocket {
 public:
  MemorySocket(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  asio::awaitable<Result<std::optional<WsMessage>>> receive() override {
    auto [ec, m] = co_await in_->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::optional<WsMessage>();
    co_return std::optional<WsMessage>(std::move(m));
  }
  asio::awaitable<Status> send(WsMessage m) override {
    auto [ec] = co_await out_->async_send(boost::system::error_code{}, std::move(m),
                                          asio::as_tuple(asio::use_awaitable));
    if (ec) co_return Error(ec.message());
    co_return Status{};
  }
  void close() override {
    in_->close();
    out_->close();
  }

 private:
  std::shared_ptr<Channel> in_, out_;
};

// The pump's socket and the test's view of the far side.
struct Wire {
  std::shared_ptr<MemorySocket> pump_side, far_side;
};

Wire wire(std::size_t capacity = 64) {
  auto ex = mirvane::base::agent_runtime().executor();
  auto a = std::make_shared<Channel>(ex, capacity), b = std::make_shared<Channel>(ex, capacity);
  return {std::make_shared<MemorySocket>(a, b), std::make_shared<MemorySocket>(b, a)};
}

std::optional<WsMessage> next(MemorySocket& s) {
  auto m = run_async(s.receive());
  return m.ok() ? *m : std::nullopt;
}

void put(MemorySocket& s, WsKind k, std::string payload) {
  EXPECT_TRUE(run_async(s.send(WsMessage{k, std::move(payload)})).ok());
}

// The first message the device sees that is not a keep-alive ping.
std::optional<WsMessage> next_data(MemorySocket& s) {
  for (;;) {
    auto m = next(s);
    if (!m || m->kind != WsKind::ping) return m;
  }
}

TEST(BridgePump, CarriesMessagesBothWaysAndAnswersPings) {
  Wire device = wire(), service = wire();
  auto pump = start_async(peer_service_bridge_pump(device.pump_side, service.pump_side));
  put(*device.far_side, WsKind::text, "to the service");
  put(*device.far_side, WsKind::binary, std::string("\0\1", 2));
  put(*device.far_side, WsKind::pong, "ignored");
  auto m1 = next(*service.far_side), m2 = next(*service.far_side);
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(m1->kind, WsKind::text);
  EXPECT_EQ(m1->payload, "to the service");
  EXPECT_EQ(m2->kind, WsKind::binary);
  EXPECT_EQ(m2->payload, std::string("\0\1", 2));

  put(*service.far_side, WsKind::ping, "not forwarded");
  put(*service.far_side, WsKind::text, "to the device");
  put(*device.far_side, WsKind::ping, "payload 7");
  auto r1 = next_data(*device.far_side), r2 = next_data(*device.far_side);
  ASSERT_TRUE(r1 && r2);
  // The forwarded text and the answer to the device's ping come from two
  // sides of the pump: either may reach the device first.
  if (r1->kind == WsKind::pong) std::swap(r1, r2);
  EXPECT_EQ(r1->kind, WsKind::text);
  EXPECT_EQ(r1->payload, "to the device");
  EXPECT_EQ(r2->kind, WsKind::pong);
  EXPECT_EQ(r2->payload, "payload 7");
  EXPECT_FALSE(pump.ready());

  put(*service.far_side, WsKind::close, "");
  EXPECT_EQ(pump.get(), BridgeEnded::local);
}

TEST(BridgePump, EndsOnCloseOrEndFromEitherSide) {
  struct Case {
    const char* name;
    bool from_device;
    bool close_message;  // else the stream ends
    BridgeEnded ended;
  };
  const Case cases[] = {
      {"device close", true, true, BridgeEnded::device},
      {"device gone", true, false, BridgeEnded::device},
      {"service close", false, true, BridgeEnded::local},
      {"service gone", false, false, BridgeEnded::local},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wire device = wire(), service = wire();
    auto pump = start_async(peer_service_bridge_pump(device.pump_side, service.pump_side));
    MemorySocket& far = c.from_device ? *device.far_side : *service.far_side;
    if (c.close_message) {
      put(far, WsKind::close, "");
    } else {
      far.close();
    }
    EXPECT_EQ(pump.get(), c.ended);
    device.far_side->close();
    service.far_side->close();
  }
}

TEST(BridgePump, SilentDeviceIsCutAnsweringOneIsKept) {
  BridgeLimits limits;
  limits.ping_period = std::chrono::milliseconds(20);
  limits.idle = std::chrono::milliseconds(200);
  {
    Wire device = wire(), service = wire();
    auto pump = start_async(peer_service_bridge_pump(device.pump_side, service.pump_side, limits));
    // Nothing ever comes from the device: the idle limit ends the bridge.
    EXPECT_EQ(pump.get(), BridgeEnded::device);
    auto ping = next(*device.far_side);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->kind, WsKind::ping);
    EXPECT_EQ(ping->payload, "");
  }
  {
    limits.idle = std::chrono::seconds(20);  // far above one ping's round trip
    Wire device = wire(), service = wire();
    auto pump = start_async(peer_service_bridge_pump(device.pump_side, service.pump_side, limits));
    for (int pongs = 0; pongs < 30;) {
      auto m = next(*device.far_side);
      ASSERT_TRUE(m);
      if (m->kind != WsKind::ping) continue;
      put(*device.far_side, WsKind::pong, "");
      ++pongs;
    }
    // 30 ping periods on, the bridge still stands.
    EXPECT_FALSE(pump.ready());
    put(*device.far_side, WsKind::close, "");
    EXPECT_EQ(pump.get(), BridgeEnded::device);
  }
}

TEST(BridgePump, ServiceThatDoesNotTakeAMessageEndsTheBridge) {
  BridgeLimits limits;
  limits.send = std::chrono::milliseconds(200);
  Wire device = wire();
  Wire service = wire(0);  // nobody reads on the service side
  auto pump = start_async(peer_service_bridge_pump(device.pump_side, service.pump_side, limits));
  put(*device.far_side, WsKind::text, "stuck");
  EXPECT_EQ(pump.get(), BridgeEnded::device);
  service.far_side->close();
}

TEST(BridgePump, SmallQueueStillDeliversEveryMessageInOrder) {
  BridgeLimits limits;
  limits.queue_bytes = 1000;
  limits.ping_period = std::chrono::hours(1);
  Wire device = wire(0), service = wire();
  auto pump = start_async(peer_service_bridge_pump(device.pump_side, service.pump_side, limits));
  // The device reads nothing for a while; the service sends 100 messages of
  // 100 bytes, ten times what the queue holds.
  auto sender = start_async([](std::shared_ptr<MemorySocket> s) -> asio::awaitable<bool> {
    for (int i = 0; i < 100; ++i) {
      WsMessage m{WsKind::text, std::string(99, 'a') + char('0' + i % 10)};
      auto st = co_await s->send(std::move(m));
      if (!st) co_return false;
    }
    co_return true;
  }(service.far_side));
  int got = 0;
  while (got < 100) {
    auto m = next(*device.far_side);
    ASSERT_TRUE(m);
    if (m->kind == WsKind::ping) continue;
    EXPECT_EQ(m->payload.back(), char('0' + got % 10));
    ++got;
  }
  EXPECT_TRUE(sender.get());
  EXPECT_FALSE(pump.ready());
  service.far_side->close();
  EXPECT_EQ(pump.get(), BridgeEnded::local);
}

}  // namespace
}  // namespace wumbra
