// The bridge listener as the native host and local strangers reach it:
// real loopback connections to a listener of this process.
#include "core/links/browser_bridge/bridge_listener.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/browser_bridge/bridge_endpoint.h"
#include "core/serve/dispatch/device_dispatch.h"
#include "eventually.h"
#include "idle_flood.h"
#include "run_async.h"
#include "temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mirvane::core {
namespace {

using mirvane::testing::eventually;

std::optional<BridgeEndpoint> published_endpoint() {
  std::ifstream f(browser_bridge_endpoint_path());
  if (!f) return std::nullopt;
  std::stringstream text;
  text << f.rdbuf();
  auto e = bridge_endpoint_from_json(text.str());
  if (!e.ok()) return std::nullopt;
  return *e;
}

// Starts a listener of this process and waits for its published endpoint.
BridgeEndpoint listen() {
  std::filesystem::create_directories(browser_bridge_endpoint_path().parent_path());
  asio::co_spawn(base::agent_runtime().executor(), browser_bridge_listen(browser_bridge_state()), asio::detached);
  std::optional<BridgeEndpoint> e;
  EXPECT_TRUE(eventually([&] { return (e = published_endpoint()).has_value(); }));
  return e.value_or(BridgeEndpoint{});
}

// The extension's side, as its native host relays it: the token line, the
// hello, then the welcome back.
bool hello_welcomed(const BridgeEndpoint& e) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(e.port)}, ec);
  if (ec) return false;
  const std::string lines = R"({"token":")" + e.token + "\"}\n" +
                            R"({"type":"hello","protocol":1,"extension_version":"1.0","browser":"chrome"})" + "\n";
  asio::write(s, asio::buffer(lines), ec);
  if (ec) return false;
  std::string buf;
  const std::size_t n = asio::read_until(s, asio::dynamic_buffer(buf), '\n', ec);
  if (ec || buf.substr(0, n).find("\"welcome\"") == std::string::npos) return false;
  return eventually([] { return browser_extension_connected(); });
}

// The extension registers and its connection closes again. The bridge
// state is the process's: no case takes an earlier connection for its own,
// and each leaves no extension connected for the next.
bool extension_registers(const BridgeEndpoint& e) {
  if (!eventually([] { return !browser_extension_connected(); })) return false;
  const bool registered = hello_welcomed(e);
  return eventually([] { return !browser_extension_connected(); }) && registered;
}

TEST(BridgeListener, StartsOnlyOnceBrowserUseIsTurnedOn) {
  testing::TempHome home;
  browser_bridge_start();
  // Browser use is off by default: nothing listens, nothing is published.
  EXPECT_FALSE(eventually([] { return std::filesystem::exists(browser_bridge_endpoint_path()); },
                          std::chrono::seconds(2)));
  auto on = testing::run_async(handle_device_method(
      "automation.config", base::codec::parse_value(R"({"browser_use_enabled":true})").value(), DeviceCaller{}));
  ASSERT_TRUE(on.ok()) << on.error().full();
  std::optional<BridgeEndpoint> e;
  ASSERT_TRUE(eventually([&] { return (e = published_endpoint()).has_value(); }));
  EXPECT_TRUE(extension_registers(*e));
}

TEST(BridgeListener, AHugeFirstLineIsCutAtThePreAuthLimit) {
  testing::TempHome home;
  const BridgeEndpoint e = listen();
  const long before = testing::resident_kib_now();
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(e.port)});
  // 60 MiB without a line feed, before any token.
  const std::string chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  boost::system::error_code ec;
  while (!ec && sent < (60u << 20)) sent += asio::write(s, asio::buffer(chunk), ec);
  EXPECT_TRUE(ec) << "the listener took in 60 MiB before a token";
  EXPECT_LT(sent, 16u << 20);
  EXPECT_LT(testing::resident_kib_now() - before, 8 * 1024) << "KiB";
  // The extension still gets in.
  EXPECT_TRUE(extension_registers(e));
}

TEST(BridgeListener, IdleConnectionsAreCappedAndDoNotKeepTheExtensionOut) {
  testing::TempHome home;
  const BridgeEndpoint e = listen();
  testing::IdleFlood flood(static_cast<uint16_t>(e.port), 100);
  ASSERT_EQ(flood.connected(), 100u);
  // Not one descriptor per stranger: all but a few are closed at once.
  EXPECT_TRUE(eventually([&] { return flood.still_open() <= 16; }));
  bool registered = false;
  ASSERT_TRUE(eventually([&] { return (registered = extension_registers(e)) || flood.still_open() == 0; }));
  EXPECT_TRUE(registered);
}

}  // namespace
}  // namespace mirvane::core
