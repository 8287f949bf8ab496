// Hub connections through a real proxy: Debian's tinyproxy on loopback with
// Basic credentials, in front of a WebSocket hub on this computer reached by
// the machine's own host name (a name that is not a loopback literal, so the
// proxy variables apply to it).
#include "zorbel/link/hub_dial.h"

#include "base/files.h"
#include "run_async.h"
#include "temp_home.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace zorbel {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// A WebSocket server on every address that accepts upgrades until it is
// destroyed.
class WsHub {
 public:
  WsHub() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::any(), 0)) {
    thread_ = std::thread([this] {
      for (;;) {
        tcp::socket s(io_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec || stopping_) return;
        boost::beast::websocket::stream<tcp::socket> ws(std::move(s));
        ws.accept(ec);
        if (!ec) ++upgrades_;
        ws.close(boost::beast::websocket::close_code::normal, ec);
      }
    });
  }
  ~WsHub() {
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port()), ec);
    thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int upgrades() const { return upgrades_; }
  // The client can finish its handshake before this thread counts the
  // upgrade, so a count that should grow is waited for.
  int upgrades_reaching(int expected) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (upgrades_ < expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return upgrades_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> upgrades_{0};
};

uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

bool accepts(uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  return !ec;
}

// tinyproxy in the foreground on a loopback port, taking CONNECT to one
// port with the user "hubber" and password "s3cret".
class Tinyproxy {
 public:
  explicit Tinyproxy(uint16_t connect_port) {
    if (!fs::exists("/usr/bin/tinyproxy")) {
      skip_ = "tinyproxy is not installed (scripts/install-deps)";
      return;
    }
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = free_port();
      const fs::path conf = dir_.path() / "tinyproxy.conf";
      (void)mirvane::base::write_file_atomic(
          conf, "Listen 127.0.0.1\nPort " + std::to_string(port_) +
                    "\nTimeout 60\nMaxClients 16\nBasicAuth hubber s3cret\nConnectPort " +
                    std::to_string(connect_port) + "\nLogLevel Warning\nLogFile \"" + (dir_.path() / "tinyproxy.log").string() + "\"\n");
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execl("/usr/bin/tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), nullptr);
        ::_exit(127);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!accepts(port_) && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (accepts(port_)) {
        pid_ = pid;
      } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    if (pid_ < 0) skip_ = "tinyproxy did not listen";
  }
  ~Tinyproxy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::optional<std::string>& skip_reason() const { return skip_; }
  std::string url(const std::string& user_info) const {
    return "http://" + user_info + "@127.0.0.1:" + std::to_string(port_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  mirvane::testing::TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<std::string> skip_;
};

// This machine's name when it resolves to an address that reaches `port`
// here (a container's name can resolve to an address of another host).
std::optional<std::string> own_host_name(uint16_t port) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return std::nullopt;
  asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  const auto found = resolver.resolve(tcp::v4(), name, std::to_string(port), ec);
  if (ec || found.empty()) return std::nullopt;
  tcp::socket s(io);
  asio::connect(s, found, ec);
  if (ec) return std::nullopt;
  return std::string(name);
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

HubDialResult dial(const std::string& url, EnvLookup env) {
  return mirvane::testing::run_async(dial_hub_ws(url, std::move(env)));
}

TEST(HubDialTinyproxy, CredentialsTunnelsAndTheExclusionList) {
  WsHub hub;
  const auto host = own_host_name(hub.port());
  if (!host) GTEST_SKIP() << "this machine's name does not reach this machine";
  Tinyproxy proxy(hub.port());
  if (proxy.skip_reason()) GTEST_SKIP() << *proxy.skip_reason();
  const std::string url = "ws://" + *host + ":" + std::to_string(hub.port()) + "/link?token=t0ken";

  // The right credentials: the upgrade goes through the tunnel.
  {
    auto r = dial(url, env_of({{"HTTP_PROXY", proxy.url("hubber:s3cret")}}));
    ASSERT_TRUE(r.ws.has_value()) << r.error.full();
    EXPECT_EQ(hub.upgrades_reaching(1), 1);
  }

  // Refusals name the proxy by address and never print its user info.
  struct Refusal {
    const char* user_info;
    std::string starts;
  };
  // (tinyproxy answers a CONNECT without the right credentials with 401.)
  const std::string unauthorized = "proxy " + proxy.address() + " refused the tunnel: HTTP/1.0 401 Unauthorized";
  for (const Refusal& c : {Refusal{"hubber:wrong", unauthorized}, Refusal{"nobody:s3cret", unauthorized}}) {
    auto r = dial(url, env_of({{"http_proxy", proxy.url(c.user_info)}}));
    EXPECT_FALSE(r.ws.has_value()) << c.user_info;
    EXPECT_NE(r.error.full().find(c.starts), std::string::npos) << r.error.full();
    EXPECT_EQ(r.error.full().find("wrong"), std::string::npos) << r.error.full();
    EXPECT_EQ(r.error.full().find("s3cret"), std::string::npos) << r.error.full();
  }
  // A port the proxy does not tunnel to.
  {
    WsHub other;
    const std::string elsewhere = "ws://" + *host + ":" + std::to_string(other.port()) + "/link";
    auto r = dial(elsewhere, env_of({{"HTTP_PROXY", proxy.url("hubber:s3cret")}}));
    EXPECT_FALSE(r.ws.has_value());
    EXPECT_NE(r.error.full().find("proxy " + proxy.address() +
                                 " refused the tunnel: HTTP/1.1 403 Access violation"),
              std::string::npos)
        << r.error.full();
    EXPECT_EQ(other.upgrades(), 0);
  }

  // The exclusion list, against a proxy that refuses everyone: a match
  // goes straight to the hub, anything else meets the refusal.
  struct Exclusion {
    std::string no_proxy;
    bool direct;
  };
  const std::string port = std::to_string(hub.port());
  for (const Exclusion& c : {Exclusion{*host, true}, Exclusion{"example.org," + *host, true},
                             Exclusion{"*", true}, Exclusion{"example.org", false},
                             Exclusion{"", false}}) {
    const int before = hub.upgrades();
    auto r = dial(url, env_of({{"HTTP_PROXY", proxy.url("hubber:wrong")}, {"NO_PROXY", c.no_proxy}}));
    EXPECT_EQ(r.ws.has_value(), c.direct) << "NO_PROXY=" << c.no_proxy << ": " << r.error.full();
    EXPECT_EQ(hub.upgrades_reaching(before + (c.direct ? 1 : 0)) - before, c.direct ? 1 : 0)
        << "NO_PROXY=" << c.no_proxy;
  }
}

}  // namespace
}  // namespace zorbel
