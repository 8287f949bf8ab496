// The daemon's listener against peers that never show the token: idle
// crowds, peers that keep asking on one connection, oversized requests.
#include "zorbel/run/server.h"

#include "zorbel/daemon/daemon_test_support.h"
#include "eventually.h"
#include "idle_flood.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

namespace zorbel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

class DaemonAdmission : public testing::DaemonTest {
 protected:
  // A fresh client with the token is served a ping; a connection the
  // early drop let go is tried again.
  bool served_eventually() {
    return mirvane::testing::eventually([&] {
      auto c = mirvane::testing::run_async(DaemonClient::connect(port(), handle->token));
      return c.ok() && call(**c, "ping").ok();
    });
  }
};

// A blocking raw connection to the daemon.
struct Raw {
  explicit Raw(uint16_t port) : s(io) { s.connect({asio::ip::make_address("127.0.0.1"), port}); }
  // Sends `request` and reads the answer's head and body up to `end`;
  // false once the daemon has closed the connection.
  bool ask(const std::string& request, const std::string& end) {
    boost::system::error_code ec;
    asio::write(s, asio::buffer(request), ec);
    if (ec) return false;
    std::size_t n = asio::read_until(s, asio::dynamic_buffer(buf), end, ec);
    if (ec) return false;
    last = buf.substr(0, n);
    buf.erase(0, n);
    return true;
  }
  asio::io_context io;
  tcp::socket s;
  std::string buf;
  std::string last;  // what the last ask read, up to its end
};

// More connections than may wait for their upgrade at once do not keep a
// client with the token out, and the daemon does not hold more of them
// than its pending places, even while each keeps asking for its health.
TEST_F(DaemonAdmission, ConnectionsAboveTheCapDoNotKeepAClientOut) {
  start();
  const auto limits = daemon_admission_limits();
  mirvane::testing::IdleFlood flood(port(), 300);
  ASSERT_EQ(flood.connected(), 300u);
  EXPECT_TRUE(served_eventually());
  std::size_t held = 0;
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    flood.send_all("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    held = flood.still_open();
    return held <= limits.max_pending;
  })) << held << " held";
}

// A connection that is never upgraded is cut when its time is up, however
// busily it keeps asking on the same connection.
TEST_F(DaemonAdmission, AConnectionNeverUpgradedIsCutWhateverItKeepsAsking) {
  start();
  const std::string upgrade =
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  const Case cases[] = {
      {"health", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"wrong token", "GET /ws?token=wrong HTTP/1.1\r\nHost: x\r\n" + upgrade + "\r\n"},
  };
  for (const auto& c : cases) {
    Raw raw(port());
    // Every answer is a whole body of its own: up to the end of its text.
    const std::string end = c.request.starts_with("GET /health") ? "}" : "daemon.json)";
    EXPECT_TRUE(mirvane::testing::eventually([&] { return !raw.ask(c.request, end); })) << c.name;
  }
}

// The token in the query of /ws: read once, "+" and "%XX" decoded as forms
// write them; a second token, or a target that is no path of visible ASCII,
// is refused as a query that cannot be read. An escape that is no escape
// stays as written, so it reads as a wrong token.
TEST_F(DaemonAdmission, TheQueryTokenIsReadOnce) {
  start();
  const std::string upgrade =
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string& t = handle->token;
  ASSERT_FALSE(t.empty());
  std::string escaped;
  for (char c : t) escaped += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  struct Case {
    std::string target;
    const char* status;
  };
  const Case cases[] = {
      {"/ws?token=" + t, "HTTP/1.1 101"},
      {"/ws?a=1&&token=" + t + "&b", "HTTP/1.1 101"},
      {"/ws?token=" + escaped, "HTTP/1.1 101"},
      {"/ws?token=" + t + "&token=" + t, "HTTP/1.1 400"},
      {"/ws?token=" + t + "#f", "HTTP/1.1 400"},
      {"/ws?token=%zz", "HTTP/1.1 401"},
      {"/ws?token=" + t + "x", "HTTP/1.1 401"},
      {"/ws?tok=" + t, "HTTP/1.1 401"},
  };
  for (const auto& c : cases) {
    Raw raw(port());
    ASSERT_TRUE(raw.ask("GET " + c.target + " HTTP/1.1\r\nHost: x\r\n" + upgrade + "\r\n", "\r\n"))
        << c.target;
    EXPECT_EQ(raw.last.substr(0, 12), c.status) << c.target;

  }
}

// A request head far over the pre-auth limit is cut, not buffered: the

// sender's writes fail long before its 60 MiB are taken in.
TEST_F(DaemonAdmission, AnOversizedFirstRequestIsCut) {
  start();
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port()});
  asio::write(s, asio::buffer("GET /ws?token=" + handle->token + " HTTP/1.1\r\nHost: x\r\nX-Filler: "));
  const std::string chunk(64 * 1024, 'a');
  std::size_t sent = 0;
  boost::system::error_code ec;
  while (!ec && sent < (60u << 20)) sent += asio::write(s, asio::buffer(chunk), ec);
  EXPECT_TRUE(ec) << "60 MiB of request head were taken in";
  EXPECT_LT(sent, 16u << 20);
  EXPECT_TRUE(served_eventually());
}

}  // namespace
}  // namespace zorbel
