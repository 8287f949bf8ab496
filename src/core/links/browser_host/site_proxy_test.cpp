// The headless browser's connections through its site proxy, with a real
// Chromium: what never passes the request check (WebSocket handshakes,
// preconnects, WebRTC, WebTransport) still never reaches a blocked server,
// what is allowed still works, and no other process may use the proxy.
#include "core/links/browser_host/site_proxy.h"

#include "base/codec/value.h"
#include "base/net/asio_names.h"
#include "chromium_lock.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/links/browser_use/executor.h"
#include "eventually.h"
#include "killed_child.h"
#include "local_listeners.h"
#include "platform/loopback_peer.h"
#include "run_async.h"
#include "stub_http.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::StubHttp;

// A loopback server that accepts every connection and counts it, whether or
// not a byte ever comes: the blocked server, which must see none.
class AcceptCounter {
 public:
  AcceptCounter() {
    const auto listener = testing::listen_on_loopback();
    EXPECT_GE(listener.fd, 0);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
          if (stopping_) return;
          continue;
        }
        accepted_.fetch_add(1);
        std::lock_guard lock(mu_);
        held_.push_back(c);  // left open, as a server that is there would
      }
    });
  }
  ~AcceptCounter() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : held_) ::close(c);
  }
  uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<int> held_;
  std::thread thread_;
};

// A loopback UDP socket that counts the datagrams it is sent: a STUN or
// HTTP/3 server the browser must not reach beside the proxy.
class DatagramCounter {
 public:
  DatagramCounter() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[2048];
        if (::recv(fd_, buf, sizeof buf, 0) >= 0) received_.fetch_add(1);
      }
    });
  }
  ~DatagramCounter() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  int received() const { return received_.load(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

// A WebSocket server that echoes each message back, each connection on a
// thread of its own (the browser may open a spare one that never speaks),
// and tells for each whether this process (the proxy in it) held its other
// end.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { run(); });
  }
  ~EchoServer() {
    stopping_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
    // The sockets stay open, and their descriptors theirs, until every
    // thread has ended.
    for (auto& ws : streams_) ::shutdown(ws->next_layer().native_handle(), SHUT_RDWR);
    for (auto& t : connections_) t.join();
  }
  uint16_t port() const { return port_; }
  int from_this_process() const { return from_this_process_.load(); }
  int from_elsewhere() const { return from_elsewhere_.load(); }

 private:
  void run() {
    while (!stopping_) {
      asio::ip::tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (ec) {
        if (stopping_) return;
        continue;
      }
      const auto inode = platform::loopback_peer_socket(s.remote_endpoint(ec).port(), port_);
      const bool ours = inode && platform::process_holds_socket(::getpid(), *inode) == platform::SocketHolding::yes;
      (ours ? from_this_process_ : from_elsewhere_).fetch_add(1);
      streams_.push_back(std::make_shared<Stream>(std::move(s)));
      connections_.emplace_back([ws = streams_.back()] { echo(*ws); });
    }
  }
  using Stream = boost::beast::websocket::stream<asio::ip::tcp::socket>;

  static void echo(Stream& ws) {
    boost::system::error_code ec;
    ws.accept(ec);
    while (!ec) {
      boost::beast::flat_buffer message;
      ws.read(message, ec);
      if (ec) break;
      ws.text(ws.got_text());
      ws.write(message.data(), ec);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> from_this_process_{0};
  std::atomic<int> from_elsewhere_{0};
  // Touched by the accepting thread only, and by the destructor after it.
  std::vector<std::shared_ptr<Stream>> streams_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

StubHttp::Answer html(std::string body) {
  return {200, std::move(body), {{"Content-Type", "text/html; charset=utf-8"}}};
}

codec::Value json_args(const std::string& url) {
  codec::Value v = codec::Value::object();
  v.set("url", codec::Value(url));
  return v;
}

std::string page_title() {
  codec::Value args = codec::Value::object();
  args.set("expression", codec::Value("document.title"));
  auto r = testing::run_async(browser_tool_execute("browser_eval", std::move(args)));
  if (!r.ok()) return "<" + r.error().full() + ">";
  const codec::Value* v = r->find("value");
  return v && v->is_string() ? v->as_string() : "";
}

class HeadlessProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.home());
    std::ofstream(home_.home() / "automation.json") << R"({"blocked_sites":[")" << blocked_.origin() << R"("]})";
  }
  void TearDown() override { end_headless_browser(); }

  void open(const std::string& path) {
    auto r = testing::run_async(browser_tool_execute("browser_open", json_args(site_.url() + path)));
    ASSERT_TRUE(r.ok()) << r.error().full();
  }
  SiteProxy::Counts counts() {
    auto proxy = headless_browser_proxy();
    return proxy ? proxy->counts() : SiteProxy::Counts{};
  }

  testing::ChromiumLock chromium_;
  testing::TempHome home_;
  AcceptCounter blocked_;
  EchoServer echo_;
  DatagramCounter udp_;
  StubHttp site_{{
      {"/ws-blocked",
       html("<title>waiting</title><script>const w = new WebSocket('ws://127.0.0.1:" +
            std::to_string(blocked_.port()) +
            "/'); w.onerror = () => { document.title = 'refused' }; w.onopen = () => { document.title = "
            "'open' }</script>")},
      {"/preconnect", html("<title>Preconnect</title><link rel=preconnect href='" + blocked_.origin() +
                           "'><link rel=dns-prefetch href='" + blocked_.origin() + "'><p>hello</p>")},
      {"/ws-echo",
       html("<title>waiting</title><script>const w = new WebSocket('ws://127.0.0.1:" +
            std::to_string(echo_.port()) +
            "/'); w.onopen = () => w.send('ping-42'); w.onmessage = (e) => { document.title = 'echo:' + e.data };"
            " w.onerror = () => { document.title = 'failed' }</script>")},
      {"/webrtc",
       html("<title>waiting</title><script>const pc = new RTCPeerConnection({iceServers: [{urls: "
            "'stun:127.0.0.1:" + std::to_string(udp_.port()) +
            "'}]}); pc.createDataChannel('d'); pc.onicegatheringstatechange = () => { if (pc.iceGatheringState "
            "=== 'complete') document.title = 'gathered' }; pc.createOffer().then((o) => "
            "pc.setLocalDescription(o))</script>")},
      {"/webtransport",
       html("<title>waiting</title><script>const t = new WebTransport('https://127.0.0.1:" +
            std::to_string(udp_.port()) +
            "/'); t.ready.then(() => { document.title = 'ready' }, () => { document.title = 'failed' })</script>")},
      {"/", html("<title>Home</title>")},
  }};
};

// A WebSocket never passes the browser's request check: the proxy refuses
// its connection, and the blocked server accepts none.
TEST_F(HeadlessProxy, AWebSocketToABlockedSiteNeverConnects) {
  open("/ws-blocked");
  std::string title;
  EXPECT_TRUE(testing::eventually([&] {
    title = page_title();
    return title == "refused" || blocked_.accepted() > 0;
  })) << title;
  EXPECT_EQ(title, "refused");
  EXPECT_EQ(blocked_.accepted(), 0);
  EXPECT_GE(counts().blocked, 1u);
}

// A preconnect opens a bare connection ahead of any request: the proxy
// refuses it, and the blocked server accepts none.
TEST_F(HeadlessProxy, APreconnectToABlockedSiteNeverConnects) {
  open("/preconnect");
  EXPECT_TRUE(testing::eventually([&] { return counts().blocked >= 1 || blocked_.accepted() > 0; }));
  EXPECT_EQ(blocked_.accepted(), 0);
  EXPECT_GE(counts().blocked, 1u);
  // The page itself, from an allowed site, came through the proxy.
  EXPECT_EQ(page_title(), "Preconnect");
  EXPECT_GE(counts().relayed, 1u);
}

// An allowed WebSocket goes through the proxy and works both ways.
TEST_F(HeadlessProxy, AnAllowedWebSocketIsRelayed) {
  open("/ws-echo");
  std::string title;
  EXPECT_TRUE(testing::eventually([&] {
    title = page_title();
    return title == "echo:ping-42" || title == "failed";
  })) << title;
  EXPECT_EQ(title, "echo:ping-42");
  // The echo server was reached from the proxy in this process, not
  // straight from the browser.
  EXPECT_GE(echo_.from_this_process(), 1);
  EXPECT_EQ(echo_.from_elsewhere(), 0);
}

// Nothing goes around the proxy over UDP, which it does not carry: the
// server a page names hears nothing while WebRTC gathers its candidates
// (the STUN server) or a WebTransport session is opened (HTTP/3).
TEST_F(HeadlessProxy, NoUdpGoesAroundTheProxy) {
  const struct {
    const char* page;
    const char* settled;
  } cases[] = {{"/webrtc", "gathered"}, {"/webtransport", "failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    open(c.page);
    std::string title;
    EXPECT_TRUE(testing::eventually([&] {
      title = page_title();
      return title == c.settled || udp_.received() > 0;
    })) << title;
    EXPECT_EQ(udp_.received(), 0);
    EXPECT_EQ(title, c.settled);
  }
}

// Reads from `fd` until it ends or `limit` passes; the bytes read.
std::string read_until_end(int fd, std::chrono::seconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got + "<still open>";
}

// A SOCKS5 client in this process: a connection to the proxy at `port`.
class SocksClient {
 public:
  explicit SocksClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~SocksClient() { ::close(fd_); }
  int fd() const { return fd_; }
  void put(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void put(std::string_view text) { put(std::vector<uint8_t>(text.begin(), text.end())); }
  // Exactly `n` bytes, or fewer when the proxy closes first.
  std::vector<uint8_t> take(std::size_t n) {
    std::vector<uint8_t> out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) break;
      uint8_t buf[64];
      const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  // The greeting, then a CONNECT to `host` (a name, or `atyp` 1 with four
  // address bytes) on `port`: the reply code, or -1 when there was none.
  int connect_to(const std::vector<uint8_t>& address, uint8_t atyp, uint16_t port, uint8_t command = 1) {
    put({5, 1, 0});
    if (take(2) != std::vector<uint8_t>{5, 0}) return -1;
    std::vector<uint8_t> request = {5, command, 0, atyp};
    if (atyp == 3) request.push_back(static_cast<uint8_t>(address.size()));
    request.insert(request.end(), address.begin(), address.end());
    request.push_back(static_cast<uint8_t>(port >> 8));
    request.push_back(static_cast<uint8_t>(port & 0xFF));
    put(request);
    const auto reply = take(10);
    return reply.size() == 10 && reply[0] == 5 ? reply[1] : -1;
  }

 private:
  int fd_ = -1;
};

std::vector<uint8_t> name(std::string_view n) { return {n.begin(), n.end()}; }
const std::vector<uint8_t> kLoopback = {127, 0, 0, 1};

// The proxy on its own, serving this test's process tree: what it refuses,
// what it connects, and that it reads the policy for each connection.
class SiteProxyAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.home());
    block({blocked_.origin(), "http://localhost:" + std::to_string(by_name_.port())});
    auto opened = SiteProxy::open();
    ASSERT_TRUE(opened.ok()) << opened.error().full();
    proxy_ = *opened;
    proxy_->serve_tree_of(::getpid());
  }
  void TearDown() override {
    if (proxy_) proxy_->close();
  }
  void block(const std::vector<std::string>& origins) {
    std::string list;
    for (const auto& o : origins) list += (list.empty() ? "\"" : ",\"") + o + "\"";
    std::ofstream(home_.home() / "automation.json") << R"({"blocked_sites":[)" << list << "]}";
  }

  testing::TempHome home_;
  AcceptCounter blocked_;
  AcceptCounter by_name_;
  StubHttp site_{{{"/", html("<title>Home</title>")}}};
  std::shared_ptr<SiteProxy> proxy_;
};

TEST_F(SiteProxyAlone, RefusesBlockedDestinationsAndRelaysTheRest) {
  const uint16_t site_port = static_cast<uint16_t>(std::stoi(site_.url().substr(17)));
  const uint16_t unused = [] {
    AcceptCounter gone;
    return gone.port();
  }();
  const struct Case {
    const char* what;
    std::vector<uint8_t> address;
    uint8_t atyp;
    uint16_t port;
    uint8_t command;
    int reply;
  } cases[] = {
      {"blocked by address", kLoopback, 1, blocked_.port(), 1, 2},
      {"blocked by address, sent as a name", name("127.0.0.1"), 3, blocked_.port(), 1, 2},
      {"an address form that names the blocked host", name("2130706433"), 3, blocked_.port(), 1, 2},
      {"blocked by name", name("localhost"), 3, by_name_.port(), 1, 2},
      {"a name no address can hold", name("a/b"), 3, site_port, 1, 4},
      {"bind", kLoopback, 1, site_port, 2, 7},
      {"unknown address type", kLoopback, 9, site_port, 1, 8},
      {"nothing listens there", kLoopback, 1, unused, 1, 5},
      {"allowed", kLoopback, 1, site_port, 1, 0},
      {"allowed by name", name("localhost"), 3, site_port, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SocksClient client(proxy_->port());
    EXPECT_EQ(client.connect_to(c.address, c.atyp, c.port, c.command), c.reply);
    if (c.reply != 0) continue;
    client.put("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto answer = client.take(4096);
    const std::string text(answer.begin(), answer.end());
    EXPECT_NE(text.find("<title>Home</title>"), std::string::npos) << text;
  }
  EXPECT_EQ(blocked_.accepted(), 0);
  EXPECT_EQ(by_name_.accepted(), 0);
  EXPECT_EQ(site_.requests(), (std::vector<std::string>{"/", "/"}));
  EXPECT_EQ(proxy_->counts().blocked, 4u);
  EXPECT_EQ(proxy_->counts().relayed, 2u);

  // A greeting that offers no method it speaks is turned away.
  SocksClient password_only(proxy_->port());
  password_only.put({5, 1, 2});
  EXPECT_EQ(password_only.take(3), (std::vector<uint8_t>{5, 0xFF}));

  // The policy is read for each connection.
  block({});
  SocksClient now(proxy_->port());
  EXPECT_EQ(now.connect_to(kLoopback, 1, blocked_.port()), 0);
  EXPECT_TRUE(testing::eventually([&] { return blocked_.accepted() == 1; }));
  // One that does not read may block anything: every destination is
  // refused until it reads again.
  std::ofstream(home_.home() / "automation.json") << R"({"blocked_sites":)";
  SocksClient unknown(proxy_->port());
  EXPECT_EQ(unknown.connect_to(kLoopback, 1, site_port), 2);
  EXPECT_EQ(site_.requests().size(), 2u);
}

// Only the tree it serves: this process is outside a child's tree.
TEST_F(SiteProxyAlone, ConnectionsFromOutsideTheTreeAreClosedUnanswered) {
  testing::KilledChild browser({"/bin/sleep", "300"}, {});
  proxy_->serve_tree_of(browser.pid);
  SocksClient stranger(proxy_->port());
  stranger.put({5, 1, 0});
  EXPECT_EQ(stranger.take(2), std::vector<uint8_t>{});
  EXPECT_EQ(proxy_->counts().strangers, 1u);
  EXPECT_EQ(site_.requests(), std::vector<std::string>{});
  // Closed, it takes no connection at all.
  proxy_->close();
  EXPECT_TRUE(testing::eventually([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(proxy_->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0;
    ::close(fd);
    return refused;
  }));
}

// A process that is not the browser (this test itself) is closed on without
// an answer, and the destination it names is never contacted.
TEST_F(HeadlessProxy, AnotherProcessIsRefused) {
  open("/");
  auto proxy = headless_browser_proxy();
  ASSERT_TRUE(proxy);
  AcceptCounter allowed;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(proxy->port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The greeting and a connect to an allowed server, sent at once.
  const uint8_t p_hi = static_cast<uint8_t>(allowed.port() >> 8), p_lo = static_cast<uint8_t>(allowed.port() & 0xFF);
  const uint8_t hello[] = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, p_hi, p_lo};
  ASSERT_EQ(::send(fd, hello, sizeof hello, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof hello));
  EXPECT_EQ(read_until_end(fd, std::chrono::seconds(60)), "");
  ::close(fd);
  EXPECT_EQ(allowed.accepted(), 0);
  EXPECT_GE(proxy->counts().strangers, 1u);
}

}  // namespace
}  // namespace mirvane::core
