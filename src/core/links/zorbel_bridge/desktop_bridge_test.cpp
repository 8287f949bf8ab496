#include "core/links/zorbel_bridge/desktop_bridge.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/links/setup/service_roads.h"
#include "core/links/zorbel_bridge/link_test_fixture.h"
#include "core/links/zorbel_bridge/service_roads.h"
#include "idle_flood.h"
#include "run_async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <regex>

namespace mirvane::core {
namespace {

// The pings and pongs one side read, as "ping <payload>" / "pong <payload>".
struct SeenControls {
  std::mutex mu;
  std::vector<std::string> seen;
  void add(websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close) return;
    std::lock_guard lock(mu);
    seen.push_back((kind == websocket::frame_type::ping ? "ping " : "pong ") + std::string(payload));
  }
  bool has(const std::string& entry) {
    std::lock_guard lock(mu);
    return std::find(seen.begin(), seen.end(), entry) != seen.end();
  }
};

// A device's service: echoes every message; "close me" makes it close the
// connection, "ping me" and "pong me" make it send a ping or an unasked
// pong before the echo. Counts the connections that ended and records the
// pings and pongs it read.
struct EchoDevice {
  tcp::acceptor acceptor{base::agent_runtime().executor(), {asio::ip::make_address_v4("127.0.0.1"), 0}};
  std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<SeenControls> controls = std::make_shared<SeenControls>();

  EchoDevice() {
    asio::co_spawn(acceptor.get_executor(), accept_loop(), asio::detached);
  }
  ~EchoDevice() {
    std::promise<void> done;
    asio::post(acceptor.get_executor(), [&] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      done.set_value();
    });
    done.get_future().wait();
  }
  std::string address() const { return fmt::format("ws://127.0.0.1:{}/", acceptor.local_endpoint().port()); }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acceptor.get_executor(), serve(std::move(s), ended, controls), asio::detached);
    }
  }
  static asio::awaitable<void> serve(tcp::socket s, std::shared_ptr<std::atomic<int>> ended,
                                     std::shared_ptr<SeenControls> controls) {
    websocket::stream<tcp::socket> ws(std::move(s));
    ws.control_callback([controls](websocket::frame_type kind, beast::string_view payload) {
      controls->add(kind, payload);
    });
    auto [aec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
    for (bool open = !aec; open;) {
      beast::flat_buffer buf;
      auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      if (ws.got_text() && beast::buffers_to_string(buf.data()) == "close me") {
        co_await ws.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
        break;
      }
      if (ws.got_text() && beast::buffers_to_string(buf.data()) == "ping me")
        (void)co_await ws.async_ping("from the device", asio::as_tuple(asio::use_awaitable));
      if (ws.got_text() && beast::buffers_to_string(buf.data()) == "pong me")
        (void)co_await ws.async_pong("unasked", asio::as_tuple(asio::use_awaitable));
      ws.binary(ws.got_binary());
      auto [wec, wn] = co_await ws.async_write(buf.data(), asio::as_tuple(asio::use_awaitable));
      open = !wec;
    }
    ++*ended;
  }
};

// The desktop's side: a blocking WebSocket client.
struct Desktop {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  // Connects and asks for `path`; the HTTP status of the answer.
  unsigned open(uint16_t port, const std::string& path) {
    boost::system::error_code ec;
    ws.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return 0;
    websocket::response_type res;
    ws.handshake(res, fmt::format("127.0.0.1:{}", port), path, ec);
    return res.result_int();
  }
  std::string read(bool* binary = nullptr) {
    beast::flat_buffer buf;
    ws.read(buf);
    if (binary) *binary = ws.got_binary();
    return beast::buffers_to_string(buf.data());
  }
};

bool port_refuses(uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  return ec == asio::error::connection_refused;
}

struct DesktopBridge : ::testing::Test {
  AgentBridgeTimers saved = agent_bridge_timers();
  EchoDevice device;
  std::string path = "/" + std::string(32, 'a');
  uint16_t port = 0;
  std::future<void> bridge;

  void TearDown() override { agent_bridge_set_timers(saved); }

  void start(std::chrono::milliseconds window, std::chrono::milliseconds handshake) {
    auto t = saved;
    t.bridge_accept_window = window;
    t.bridge_handshake_limit = handshake;
    agent_bridge_set_timers(t);
    auto link = testing::run_async(service_link_open(device.address()));
    ASSERT_TRUE(link.ok()) << link.error().full();
    tcp::acceptor listener(link->ex, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port = listener.local_endpoint().port();
    auto ex = link->ex;
    bridge = asio::co_spawn(ex, desktop_device_bridge(std::move(listener), path, std::move(*link)),
                            asio::use_future);
  }
  bool bridge_ended() { return bridge.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
};

TEST_F(DesktopBridge, PassesMessagesBothWaysForTheOneDesktopThatAsksForItsPath) {
  ASSERT_NO_FATAL_FAILURE(start(std::chrono::seconds(60), std::chrono::seconds(30)));
  // Other paths are refused without ending the bridge.
  for (const std::string& other : std::vector<std::string>{"/", "/" + std::string(32, 'b'), path + "x"}) {
    Desktop stranger;
    EXPECT_EQ(stranger.open(port, other), 403u) << other;
  }
  Desktop desktop;
  ASSERT_EQ(desktop.open(port, path), 101u);
  desktop.ws.text(true);
  desktop.ws.write(asio::buffer(std::string("hello")));
  bool binary = true;
  EXPECT_EQ(desktop.read(&binary), "hello");
  EXPECT_FALSE(binary);
  desktop.ws.binary(true);
  desktop.ws.write(asio::buffer(std::string("\x01\x02\x03", 3)));
  EXPECT_EQ(desktop.read(&binary), std::string("\x01\x02\x03", 3));
  EXPECT_TRUE(binary);
  // Pings and pongs pass unchanged both ways: the desktop's ping reaches
  // the device, whose answer reaches the desktop; so do the device's own
  // ping and an unasked pong.
  SeenControls seen;
  desktop.ws.control_callback(
      [&](websocket::frame_type kind, beast::string_view payload) { seen.add(kind, payload); });
  desktop.ws.ping("from the desktop");
  desktop.ws.text(true);
  for (const char* ask : {"ping me", "pong me"}) {
    desktop.ws.write(asio::buffer(std::string(ask)));
    EXPECT_EQ(desktop.read(), ask);
  }
  EXPECT_TRUE(eventually([&] { return device.controls->has("ping from the desktop"); }));
  // A control frame may come after the echo that followed it: each round
  // trip reads what arrived before its echo.
  auto seen_on_desktop = [&](const std::string& entry) {
    return eventually([&] {
      desktop.ws.write(asio::buffer(std::string("again")));
      return desktop.read() == "again" && seen.has(entry);
    });
  };
  EXPECT_TRUE(seen_on_desktop("ping from the device"));
  EXPECT_TRUE(seen_on_desktop("pong unasked"));
  EXPECT_TRUE(seen_on_desktop("pong from the desktop"));
  EXPECT_TRUE(eventually([&] { return device.controls->has("pong from the device"); }));
  // One desktop only: the port is closed now.
  EXPECT_TRUE(port_refuses(port));
  // The device closes its side: the desktop's connection closes too.
  desktop.ws.write(asio::buffer(std::string("close me")));
  beast::flat_buffer buf;
  boost::system::error_code ec;
  desktop.ws.read(buf, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_TRUE(bridge_ended());
}

// Where the stand-in road below finds "every device's" service.
std::string g_device_service;
asio::awaitable<base::Result<ServiceLink>> open_stand_in(std::string, std::string) {
  co_return co_await service_link_open(g_device_service);
}

// backend.open for another device answers a loopback address whose path is
// a fresh version-4 UUID; each call opens its own bridge on its own port,
// and each passes messages to that device's service.
TEST_F(DesktopBridge, EachOpeningOfADevicesServiceGetsAnAddressOfItsOwn) {
  g_device_service = device.address();
  service_roads_install({.local_address = nullptr, .device_open = &open_stand_in});
  struct Reinstall {
    ~Reinstall() { service_roads_install(links_service_roads()); }
  } reinstall;
  const std::regex form(
      "ws://127\\.0\\.0\\.1:([0-9]+)(/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  std::vector<std::pair<uint16_t, std::string>> opened;
  for (int i = 0; i < 2; ++i) {
    auto params = base::codec::parse_value(R"({"machine": "box", "service": "mirvane.pty"})");
    ASSERT_TRUE(params.ok());
    auto got = testing::run_async(backend_open(std::move(*params)));
    ASSERT_TRUE(got.ok()) << got.error().full();
    ASSERT_TRUE(got->is_string());
    const std::string address = got->as_string();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(address, m, form)) << address;
    opened.emplace_back(static_cast<uint16_t>(std::stoi(m[1].str())), m[2].str());
  }
  EXPECT_NE(opened[0].first, opened[1].first);
  EXPECT_NE(opened[0].second, opened[1].second);
  for (const auto& [at, where] : opened) {
    Desktop desktop;
    ASSERT_EQ(desktop.open(at, where), 101u) << where;
    desktop.ws.text(true);
    desktop.ws.write(asio::buffer(std::string("hello ") + where));
    EXPECT_EQ(desktop.read(), "hello " + where);
  }
}

TEST_F(DesktopBridge, NobodyConnectsTheWindowClosesThePortAndTheDeviceLink) {
  ASSERT_NO_FATAL_FAILURE(start(std::chrono::milliseconds(500), std::chrono::milliseconds(500)));
  ASSERT_TRUE(bridge_ended());
  EXPECT_TRUE(port_refuses(port));
  EXPECT_TRUE(eventually([&] { return device.ended->load() == 1; }));
}

TEST_F(DesktopBridge, AConnectionThatNeverUpgradesIsDroppedAndTheNextIsBridged) {
  ASSERT_NO_FATAL_FAILURE(start(std::chrono::seconds(60), std::chrono::seconds(1)));
  asio::io_context io;
  tcp::socket silent(io);
  silent.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  Desktop desktop;
  ASSERT_EQ(desktop.open(port, path), 101u);
  // The silent one was dropped by the bridge.
  char c;
  boost::system::error_code ec;
  silent.read_some(asio::buffer(&c, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  desktop.ws.text(true);
  desktop.ws.write(asio::buffer(std::string("bridged")));
  EXPECT_EQ(desktop.read(), "bridged");
  desktop.ws.close(websocket::close_code::normal);
  EXPECT_TRUE(bridge_ended());
  EXPECT_TRUE(eventually([&] { return device.ended->load() == 1; }));
}

// Silent connections are served side by side with the desktop's: even
// more of them than may wait at once, with a long upgrade limit, do not
// hold the desktop back.
TEST_F(DesktopBridge, SilentConnectionsDoNotHoldTheDesktopBack) {
  ASSERT_NO_FATAL_FAILURE(start(std::chrono::seconds(120), std::chrono::seconds(60)));
  testing::IdleFlood flood(port, 20);
  ASSERT_EQ(flood.connected(), 20u);
  std::unique_ptr<Desktop> desktop;
  ASSERT_TRUE(eventually([&] {
    desktop = std::make_unique<Desktop>();
    return desktop->open(port, path) == 101u || flood.still_open() == 0;
  }));
  ASSERT_TRUE(desktop->ws.is_open());
  EXPECT_GT(flood.still_open(), 0u);
  desktop->ws.text(true);
  desktop->ws.write(asio::buffer(std::string("bridged")));
  EXPECT_EQ(desktop->read(), "bridged");
  desktop->ws.close(websocket::close_code::normal);
  EXPECT_TRUE(bridge_ended());
}

}  // namespace
}  // namespace mirvane::core
