#include "core/links/browser_host/host_service.h"

#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/links/browser_host/host_session.h"
#include "core/links/browser_host/page_tunnel.h"
#include "core/links/browser_host/tunnel_stream.h"
#include "chromium_lock.h"
#include "eventually.h"
#include "idle_flood.h"
#include "local_listeners.h"
#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "stub_http.h"
#include "temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace mirvane::core {
namespace {

struct Address {
  uint16_t port = 0;
  std::string token;
};

Address service_address() {
  auto a = testing::run_async(browser_host_service_start());
  EXPECT_TRUE(a.ok()) << a.error().full();
  if (!a.ok()) return {};
  std::smatch m;
  static const std::regex form("^ws://127\\.0\\.0\\.1:([0-9]+)/browser\\?token=([0-9a-f]{32})$");
  EXPECT_TRUE(std::regex_match(*a, m, form)) << *a;
  return {static_cast<uint16_t>(std::stoi(m[1])), m[2]};
}

// A blocking WebSocket client of the service.
class Client {
 public:
  explicit Client(uint16_t port) : ws_(io_) { beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port)); }
  // The handshake's HTTP status.
  unsigned handshake(const std::string& target) {
    websocket::response_type res;
    beast::error_code ec;
    ws_.handshake(res, "127.0.0.1", target, ec);
    // No answer at all: 0.
    if (ec && ec != websocket::error::upgrade_declined) return 0;
    return res.result_int();
  }
  void text(const std::string& s) {
    ws_.text(true);
    ws_.write(asio::buffer(s));
  }
  // A write that may fail (the peer may have gone).
  void try_text(const std::string& s) {
    beast::error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(s), ec);
  }
  void binary(const std::string& s) {
    ws_.binary(true);
    ws_.write(asio::buffer(s));
  }
  // The next message, or "<closed>".
  std::string read() {
    beast::flat_buffer buf;
    beast::error_code ec;
    ws_.read(buf, ec);
    if (ec) return "<closed>";
    return beast::buffers_to_string(buf.data());
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

TEST(BrowserHostService, TokenQueryCheck) {
  const std::string t = "0123456789abcdef0123456789abcdef";
  std::string upper = t;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string target;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"/browser?token=" + t, true},        {"/browser?a=1&token=" + t, true},
      {"/browser?token=" + t + "&", true},   {"/any/path?token=" + t, true},
      {"/browser", false},                   {"/browser?token=" + upper, false},
      {"/browser?token=%30" + t.substr(1), false}, {"/browser?token=" + t + "0", false},
      {"/browser?xtoken=" + t, false},        {"/browser?token=", false},
  };
  for (const auto& c : cases) EXPECT_EQ(token_query_check(t, c.target), c.accepted) << c.target;
}

TEST(BrowserHostService, OneListenerForConcurrentStartsAndFirstMessages) {
  testing::TempHome home;
  auto a = testing::start_async(browser_host_service_start());
  auto b = testing::start_async(browser_host_service_start());
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ(*ra, *rb);
  const Address addr = service_address();
  EXPECT_EQ("ws://127.0.0.1:" + std::to_string(addr.port) + "/browser?token=" + addr.token, *ra);

  EXPECT_EQ(Client(addr.port).handshake("/browser?token=" + addr.token.substr(1)), 403u);
  EXPECT_EQ(Client(addr.port).handshake("/browser"), 403u);
  EXPECT_EQ(Client(addr.port).handshake("/elsewhere?token=" + addr.token), 101u);

  struct Case {
    std::string first;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {R"({"op":"screenshot"})", R"({"event":"error","message":"expected open request"})"},
      {"not json", R"({"event":"error","message":"expected open request"})"},
      {R"({"op":"tunnel","port":70000})", R"({"event":"error","message":"invalid tunnel port"})"},
      {R"({"op":"tunnel"})", R"({"event":"error","message":"invalid tunnel port"})"},
      {R"({"op":"tunnel","port":0})", R"({"event":"error","message":"invalid tunnel port"})"},
      {R"({"op":"open","url":"file:///etc/passwd"})",
       R"({"event":"error","message":"only http, https and about:blank pages can be opened in the browser view"})"},
  };
  for (const auto& c : cases) {
    Client cl(addr.port);
    ASSERT_EQ(cl.handshake("/browser?token=" + addr.token), 101u);
    cl.text(c.first);
    EXPECT_EQ(cl.read(), c.answer) << c.first;
    EXPECT_EQ(cl.read(), "<closed>") << c.first;
  }
  // A binary first message ends the session without an answer.
  Client bin(addr.port);
  ASSERT_EQ(bin.handshake("/browser?token=" + addr.token), 101u);
  bin.binary("\x01\x02");
  EXPECT_EQ(bin.read(), "<closed>");
}

// A browser that cannot start: the viewer gets the ports, then the error,
// and the session ends.
TEST(BrowserHostService, AnOpenWhoseBrowserCannotStartReportsPortsThenTheError) {
  testing::TempHome home;
  testing::TempDir bin;
  const auto fake = bin.path() / "chromium";
  std::ofstream(fake) << "#!/bin/sh\necho 'no browser here' >&2\nexit 3\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  testing::ScopedEnv env;
  env.set("MIRVANE_BROWSER", fake.string());
  const Address addr = service_address();
  Client cl(addr.port);
  ASSERT_EQ(cl.handshake("/browser?token=" + addr.token), 101u);
  cl.text(R"({"op":"open","url":"http://127.0.0.1:9/"})");
  const std::string ports = cl.read();
  EXPECT_EQ(ports.rfind(R"({"event":"ports","ports":[)", 0), 0u) << ports;
  const std::string error = cl.read();
  EXPECT_EQ(error.rfind(R"({"event":"error","message":")", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string(R"({"event":"error","message":""})").size()) << error;
  EXPECT_EQ(cl.read(), "<closed>");
}

// Connections that have not upgraded yet hold one of 64 places; the next
// one is dropped unanswered until a place is free again.
TEST(BrowserHostService, AtMost64ConnectionsWaitForTheirUpgradeAndIdleOnesKeepNobodyOut) {
  testing::TempHome home;
  const Address addr = service_address();
  testing::IdleFlood flood(addr.port, 100);
  ASSERT_EQ(flood.connected(), 100u);
  // Those beyond the 64 that may wait are closed at once.
  EXPECT_TRUE(testing::eventually([&] { return flood.still_open() <= 64; }));
  // A real client is served while the idle ones still hold their places
  // (early drop makes room), not only once they let go.
  unsigned status = 0;
  ASSERT_TRUE(testing::eventually([&] {
    status = Client(addr.port).handshake("/browser?token=" + addr.token);
    return status == 101 || flood.still_open() == 0;
  }));
  EXPECT_EQ(status, 101u);
  EXPECT_GT(flood.still_open(), 0u);
}

// A session whose first message does not come within its limit ends
// without an answer: the client sees the close and nothing before it. The
// test runs a listener of its own with a shorter limit, so it need not wait
// out the real 15 s.
TEST(BrowserHostService, ASessionWithoutAFirstMessageInTimeEndsUnanswered) {
  testing::TempHome home;
  auto ex = base::agent_runtime().executor();
  auto listening = base::net::listen_on(ex, {asio::ip::address_v4::loopback(), 0});
  ASSERT_TRUE(listening.ok()) << listening.error().full();
  auto listener = *listening;
  const Address addr{listener->local_endpoint().port(), "0123456789abcdef0123456789abcdef"};
  asio::co_spawn(ex, browser_host_accept_loop(listener, addr.token, std::chrono::milliseconds(300)), asio::detached);
  struct Close {
    std::shared_ptr<tcp::acceptor> listener;
    ~Close() {
      asio::post(listener->get_executor(), [l = listener] {
        boost::system::error_code ignored;
        l->close(ignored);
      });
    }
  } close{listener};
  Client late(addr.port);
  ASSERT_EQ(late.handshake("/browser?token=" + addr.token), 101u);
  EXPECT_EQ(late.read(), "<closed>");
  // A message written once the session ended gets no answer either.
  late.try_text(R"({"op":"screenshot"})");
  EXPECT_EQ(late.read(), "<closed>");
}

// A loopback server in a process of its own (a tunnel may not reach a
// listener of this process, which is the service's own), printing its port
// first. Ended with its process at the end of the test.
class ChildServer {
 public:
  explicit ChildServer(const std::string& script) {
    platform::ProcessSetup setup{{"python3", "-c", script}};
    setup.new_process_group = true;
    setup.die_with_parent = true;
    auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::pipe,
                                               platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (!child.ok()) return;
    pid_ = child->pid;
    out_ = child->stdout_fd;
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    port_ = static_cast<uint16_t>(std::atoi(line.c_str()));
    EXPECT_GT(port_, 0) << line;
  }
  ~ChildServer() {
    if (pid_ > 0) {
      platform::signal_process_group(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
    if (out_ >= 0) ::close(out_);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  uint16_t port_ = 0;
};

// Accepts and keeps its connections.
class HoldingServer : public ChildServer {
 public:
  HoldingServer()
      : ChildServer("import socket\n"
                    "s = socket.socket()\n"
                    "s.bind(('127.0.0.1', 0))\n"
                    "s.listen(1024)\n"
                    "print(s.getsockname()[1], flush=True)\n"
                    "held = []\n"
                    "while True:\n"
                    "    held.append(s.accept())\n") {}
};

uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

TEST(BrowserHostService, TunnelStreamsThatCannotBeServedAreClosed) {
  testing::TempHome home;
  const Address addr = service_address();
  const mirvane::testing::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const uint16_t dead = refusing.port();
  {
    Client cl(addr.port);
    ASSERT_EQ(cl.handshake("/browser?token=" + addr.token), 101u);
    cl.text(R"({"op":"tunnel","port":)" + std::to_string(dead) + "}");
    EXPECT_EQ(cl.read(), R"({"event":"tunnel_ready","port":)" + std::to_string(dead) + "}");
    // Frames that change nothing: a close for an unknown id, a short frame,
    // an unknown kind.
    cl.binary(tunnel_frame_encode(99, TunnelKind::close));
    cl.binary(std::string("\0\0\0\1", 4));
    cl.binary(tunnel_frame_encode(5, static_cast<TunnelKind>(9)));
    cl.binary(tunnel_frame_encode(7, TunnelKind::open));
    EXPECT_EQ(cl.read(), tunnel_frame_encode(7, TunnelKind::close));
    cl.binary(tunnel_frame_encode(8, TunnelKind::open));
    EXPECT_EQ(cl.read(), tunnel_frame_encode(8, TunnelKind::close));
  }
  // At most 256 streams a tunnel: the next open frame is answered by a close.
  HoldingServer holder;
  Client cl(addr.port);
  ASSERT_EQ(cl.handshake("/browser?token=" + addr.token), 101u);
  cl.text(R"({"op":"tunnel","port":)" + std::to_string(holder.port()) + "}");
  ASSERT_NE(cl.read().find("tunnel_ready"), std::string::npos);
  for (uint32_t id = 1; id <= kTunnelMaxStreams + 1; ++id) cl.binary(tunnel_frame_encode(id, TunnelKind::open));
  EXPECT_EQ(cl.read(), tunnel_frame_encode(kTunnelMaxStreams + 1, TunnelKind::close));
}

// A tunnel reaches development servers, never this service's own
// listeners: not the browser host's port, not another listener of this
// process. Nothing is opened toward them.
TEST(BrowserHostService, TunnelsToTheServicesOwnPortsAreRefused) {
  testing::TempHome home;
  const Address addr = service_address();
  asio::io_context io;
  tcp::acceptor own(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string refused =
      R"({"event":"error","message":"this port belongs to Mirvane itself and cannot be tunnelled"})";
  for (uint16_t port : {addr.port, own.local_endpoint().port()}) {
    SCOPED_TRACE(port);
    Client cl(addr.port);
    ASSERT_EQ(cl.handshake("/browser?token=" + addr.token), 101u);
    cl.text(R"({"op":"tunnel","port":)" + std::to_string(port) + "}");
    EXPECT_EQ(cl.read(), refused);
    EXPECT_EQ(cl.read(), "<closed>");
  }
  // A server of another process on this computer is reached as before.
  HoldingServer other;
  Client cl(addr.port);
  ASSERT_EQ(cl.handshake("/browser?token=" + addr.token), 101u);
  cl.text(R"({"op":"tunnel","port":)" + std::to_string(other.port()) + "}");
  EXPECT_EQ(cl.read(), R"({"event":"tunnel_ready","port":)" + std::to_string(other.port()) + "}");
}

// A server that reads until the end of its input, then answers with the
// number of bytes it got: the half close must pass the tunnel both ways.
class CountingServer : public ChildServer {
 public:
  CountingServer()
      : ChildServer("import socket\n"
                    "s = socket.socket()\n"
                    "s.bind(('127.0.0.1', 0))\n"
                    "s.listen(4)\n"
                    "print(s.getsockname()[1], flush=True)\n"
                    "c, _ = s.accept()\n"
                    "total = 0\n"
                    "while True:\n"
                    "    b = c.recv(65536)\n"
                    "    if not b:\n"
                    "        break\n"
                    "    total += len(b)\n"
                    "c.sendall(('got %d' % total).encode())\n"
                    "c.close()\n") {}
};

std::string run(std::vector<std::string> argv) {
  auto r = platform::run_capture(platform::ProcessSetup{std::move(argv)}, {}, std::chrono::seconds(120));
  EXPECT_TRUE(r.ok()) << r.error().full();
  if (!r.ok()) return "";
  EXPECT_EQ(r->status.code, 0) << r->err;
  return r->out;
}

TEST(PageTunnel, BothEndsOverTheRealServiceCarryCurl) {
  testing::TempHome home;
  testing::TempDir site;
  std::string big(10u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  std::ofstream(site.path() / "big.bin", std::ios::binary) << big;
  std::ofstream(site.path() / "index.html") << "<title>Dev</title>hello";
  const uint16_t port = free_port();
  platform::ProcessSetup server{{"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port),
                                 "--directory", site.path().string()}};
  server.new_process_group = true;
  server.die_with_parent = true;
  platform::StdioSetup quiet;
  quiet.in = platform::StdioMode::null;
  quiet.out = platform::StdioMode::null;
  quiet.err = platform::StdioMode::null;
  auto child = platform::spawn_piped(server, quiet);
  ASSERT_TRUE(child.ok()) << child.error().full();
  ASSERT_TRUE(testing::eventually([&] {
    auto r = platform::run_capture(platform::ProcessSetup{{"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" +
                                                                                            std::to_string(port) + "/"}},
                                   {}, std::chrono::seconds(10));
    return r.ok() && r->status.code == 0;
  }));

  const std::string page = "http://localhost:" + std::to_string(port) + "/index.html";
  auto forwarded = testing::run_async(forward_remote_page(std::nullopt, page));
  ASSERT_TRUE(forwarded.ok()) << forwarded.error().full();
  ASSERT_TRUE(forwarded->has_value());
  const ForwardedPage f = **forwarded;
  EXPECT_EQ(f.remote_port, port);
  // The page's own port is taken here (by the page itself).
  EXPECT_NE(f.local_port, port);
  EXPECT_NE(f.browser_url.find(":" + std::to_string(f.local_port) + "/index.html"), std::string::npos) << f.browser_url;
  // A second request reuses the forward.
  auto again = testing::run_async(forward_remote_page(std::nullopt, page));
  ASSERT_TRUE(again.ok() && again->has_value());
  EXPECT_EQ((*again)->local_port, f.local_port);

  const std::string local = "http://127.0.0.1:" + std::to_string(f.local_port);
  EXPECT_EQ(run({"curl", "-s", local + "/index.html"}), "<title>Dev</title>hello");

  // 10 MB, compared byte for byte.
  testing::TempDir out;
  const auto got = out.path() / "big.bin";
  run({"curl", "-s", "-o", got.string(), local + "/big.bin"});
  std::ifstream in(got, std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back.size(), big.size());
  EXPECT_TRUE(back == big);

  // 50 connections at once.
  std::vector<std::string> argv = {"curl", "-s", "-Z", "--parallel-max", "50", "-w", "%{http_code}\\n"};
  for (int i = 0; i < 50; ++i) {
    argv.push_back(local + "/index.html");
    argv.push_back("-o");
    argv.push_back("/dev/null");
  }
  const std::string codes = run(argv);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), '\n'), 50) << codes;
  EXPECT_EQ(codes.find_first_not_of("200\n"), std::string::npos) << codes;

  // A half close: the page reads to its end, and its answer still comes back.
  CountingServer counter;
  auto fc = testing::run_async(forward_remote_page(std::nullopt, "http://127.0.0.1:" + std::to_string(counter.port()) + "/"));
  ASSERT_TRUE(fc.ok() && fc->has_value()) << (fc.ok() ? "" : fc.error().full());
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), (*fc)->local_port));
  const std::string payload(100000, 'x');
  asio::write(s, asio::buffer(payload));
  s.shutdown(tcp::socket::shutdown_send);
  std::string answer;
  beast::error_code ec;
  for (;;) {
    char buf[256];
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec) break;
    answer.append(buf, n);
  }
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(answer, "got 100000");

  platform::signal_process_group(child->pid, SIGTERM);
  (void)platform::wait_child(child->pid);
}

TEST(Screencast, ViewerOnRealChromium) {
  testing::ChromiumLock chromium;
  testing::TempHome home;
  testing::StubHttp site({{"/", {200, R"(<title>Viewer</title><a href="/a" style="display:block;width:400px;height:300px;background:#08f">go</a>)", {{"Content-Type", "text/html"}}}},
                          {"/a", {200, "<title>A</title><p>A</p>", {{"Content-Type", "text/html"}}}}});
  auto address = testing::run_async(browser_host_service_start());
  ASSERT_TRUE(address.ok()) << address.error().full();
  const std::string viewer = std::string(MIRVANE_SOURCE_DIR) + "/tests/support/screencast_viewer.py";
  auto r = platform::run_capture(platform::ProcessSetup{{"/usr/bin/python3", viewer, *address, site.url() + "/"}}, {},
                                 std::chrono::seconds(300));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->status.code, 0) << r->out << r->err;
  EXPECT_EQ(r->out, "ok\n") << r->err;
  end_headless_browser();
}

}  // namespace
}  // namespace mirvane::core
