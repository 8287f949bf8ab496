// The front door of the HTTP server under the loads that used to lock it:
// connections that only ask routes open to anyone, or drip their bodies,
// may not take the places of clients that show who they are; a burst of
// connections is served, not cut.
#include "jovix/internal/api/http_server.h"

#include "eventually.h"
#include "jovix/internal/api/open_route_crowd.h"
#include "jovix/internal/api/test_client.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace jovix::api {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::Answer;
using testing::RawClient;
using testing::request;

const std::string kRightKey = "Authorization: Bearer right\r\n";

// A server with the three kinds of route the gateway has: open to anyone
// (/healthz, a console page), admitting anyone from the headers without
// finding who it is (sign-in, which reads a body), and admitting only a
// right key, which it leaves as what it found.
class Door : public ::testing::Test {
 protected:
  void start(const std::string& host) {
    auto router = std::make_shared<Router>();
    router->add({"GET", "/open", 0, nullptr, [](Request&) { return text_response(200, "open"); }});
    Route login;
    login.method = "POST";
    login.pattern = "/login";
    login.body_limit = 4096;
    login.admit = [](Request&) -> std::optional<Response> { return std::nullopt; };
    login.handle = [](Request& r) { return text_response(200, "login " + r.body); };
    router->add(std::move(login));
    Route keyed;
    keyed.method = "POST";
    keyed.pattern = "/v1/echo";
    keyed.body_limit = 1 << 20;
    keyed.admit = [](Request& r) -> std::optional<Response> {
      if (r.header("Authorization") != std::optional<std::string>("Bearer right")) return text_response(401, "no");
      r.admitted = std::string("app");
      return std::nullopt;
    };
    keyed.handle = [](Request& r) { return text_response(200, "echo " + r.body); };
    router->add(std::move(keyed));
    http = std::make_unique<HttpServer>(router);
    ASSERT_TRUE(http->listen(host, 0).ok());
    http->start();
  }
  void TearDown() override {
    if (http) http->shutdown(std::chrono::seconds(10));
  }

  // A fresh client from `from` that shows the right key; true when it was
  // answered. A connection the early drop let go is tried again.
  bool served_eventually(const std::string& from, const std::function<void()>& between = [] {}) {
    return mirvane::testing::eventually([&] {
      between();
      try {
        RawClient c(http->port(), from);
        auto a = c.exchange(request("POST", "/v1/echo", kRightKey, "hi"));
        return a.status == 200 && a.body == "echo hi\n";
      } catch (const std::exception&) {
        return false;
      }
    });
  }

  std::unique_ptr<HttpServer> http;
};

// More connections than the server's places, from many addresses, each
// asking only an open route: a client from another address that shows its
// key still gets in.
TEST_F(Door, ACrowdOnAnOpenRouteDoesNotKeepAKeyedClientOut) {
  start("0.0.0.0");
  const auto limits = http_admission_limits(false);
  ASSERT_GT(limits.per_source, 0u);
  const std::size_t sources = limits.max_open / limits.per_source + 8;
  testing::OpenRouteCrowd crowd(http->port(), "/open", sources, limits.per_source);
  // The crowd has its go first; then it keeps asking between the tries.
  for (int i = 0; i < 20; ++i) crowd.ask_all();
  EXPECT_TRUE(served_eventually("127.0.0.3", [&] { crowd.ask_all(); }));
}

// Facing the network, an address's share of the places keeps applying to
// connections that were answered on an open route (or refused a key);
// connections that showed a right key are no longer counted against it.
TEST_F(Door, TheShareOfAnAddressHoldsAfterAnOpenRouteAnswer) {
  start("0.0.0.0");
  const auto limits = http_admission_limits(false);
  struct Case {
    const char* name;
    std::string first;
    int status;
    bool others_served;
  };
  const Case cases[] = {
      {"open route", request("GET", "/open"), 200, false},
      {"sign-in head", request("POST", "/login", "", "x"), 200, false},
      {"wrong key", request("POST", "/v1/echo", "Authorization: Bearer wrong\r\n"), 401, false},
      {"right key", request("POST", "/v1/echo", kRightKey, "x"), 200, true},
  };
  int source = 10;
  for (const auto& c : cases) {
    const std::string from = "127.0.0." + std::to_string(source++);
    std::vector<std::unique_ptr<RawClient>> held;
    auto ask_held = [&] {
      for (auto& h : held) ASSERT_EQ(h->exchange(c.first).status, c.status) << c.name;
    };
    for (std::size_t i = 0; i < limits.per_source; ++i) {
      held.push_back(std::make_unique<RawClient>(http->port(), from));
      ASSERT_EQ(held.back()->exchange(c.first).status, c.status) << c.name;
    }
    for (std::size_t i = 0; i < limits.per_source; ++i) {
      // The held ones ask again just before, so none of them is let go
      // for having been quiet.
      ask_held();
      Answer a;
      try {
        RawClient another(http->port(), from);
        a = another.exchange(request("POST", "/v1/echo", kRightKey, "hi"));
      } catch (const std::exception&) {
      }
      EXPECT_EQ(a.status == 200, c.others_served) << c.name << " #" << i << ": " << a.status;
    }
  }
}

// A connection that has not shown a key is closed when a request of it,
// the first or a later one on the same connection, does not arrive in
// time: a stalled or dripped body, a stalled head.
TEST_F(Door, EveryRequestOfAConnectionWithoutKeyHasADeadline) {
  start("127.0.0.1");
  const std::string stalled_body = "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nx";
  struct Case {
    const char* name;
    std::string first;     // answered; empty: none
    std::string stall;     // sent, then nothing more
    bool drip = false;     // then one body byte at a time
  };
  const Case cases[] = {
      {"first body", "", stalled_body},
      {"first body dripped", "", stalled_body, true},
      {"second body after an open route", request("GET", "/open"), stalled_body},
      {"second body after sign-in", request("POST", "/login", "", "a"), stalled_body},
      {"second body after a wrong key", request("POST", "/v1/echo", "Authorization: Bearer no\r\n"),
       stalled_body},
      {"second head after an open route", request("GET", "/open"), "GET /open HTTP/1.1\r\nHost: x\r\n"},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const auto& c : cases) {
    clients.push_back(std::make_unique<RawClient>(http->port()));
    if (!c.first.empty()) {
      ASSERT_NE(clients.back()->exchange(c.first).status, 0) << c.name;
    }
    clients.back()->send(c.stall);
  }
  // The dripping clients send a byte now and then until they are let go.
  std::atomic<bool> done{false};
  std::vector<int> drippers;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].drip) drippers.push_back(clients[i]->native_handle());
  std::jthread drip([&] {
    while (!done) {
      for (int fd : drippers) (void)::send(fd, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // The deadline is seconds; a minute bounds a loaded machine, and is well
  // short of the two minutes a body of a client that showed its key has.
  const auto waited_from = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(clients[i]->wait_closed()) << cases[i].name << " still open";
    EXPECT_LT(std::chrono::steady_clock::now() - waited_from, mirvane::testing::kEventually) << cases[i].name;
  }
  done = true;
}

// The larger limits (a request head of 64 KiB) come only with a right
// key; a connection that was answered on an open route or refused a key
// keeps the small pre-auth limit.
TEST_F(Door, OnlyARightKeyLiftsTheLimits) {
  start("127.0.0.1");
  struct Case {
    const char* name;
    std::string first;
    bool lifted;
  };
  const Case cases[] = {
      {"right key", request("POST", "/v1/echo", kRightKey, "a"), true},
      {"open route", request("GET", "/open"), false},
      {"sign-in", request("POST", "/login", "", "a"), false},
      {"wrong key", request("POST", "/v1/echo", "Authorization: Bearer no\r\n"), false},
  };
  const std::string large = kRightKey + "X-Filler: " + std::string(20 * 1024, 'f') + "\r\n";
  for (const auto& c : cases) {
    RawClient client(http->port());
    ASSERT_NE(client.exchange(c.first).status, 0) << c.name;
    Answer a;
    try {
      a = client.exchange(request("POST", "/v1/echo", large, "b"));
    } catch (const std::exception&) {
    }
    EXPECT_EQ(a.status == 200, c.lifted) << c.name << ": " << a.status;
  }
}

// Many connections at once, each asking an open route once: every one is
// answered (none cut to make room), however the accepts interleave.
TEST_F(Door, ABurstOfConnectionsIsAnsweredInFull) {
  start("127.0.0.1");
  const std::size_t burst = 3 * http_admission_limits(true).max_pending;
  asio::io_context io;
  const tcp::endpoint server{asio::ip::make_address("127.0.0.1"), http->port()};
  const std::string ask = request("GET", "/open", "Connection: close\r\n");
  struct Conn {
    explicit Conn(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::string got;
    char buf[1024];
  };
  std::vector<std::unique_ptr<Conn>> conns;
  std::size_t answered = 0;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < burst; ++i) {
    conns.push_back(std::make_unique<Conn>(io));
    Conn* c = conns.back().get();
    c->socket.async_connect(server, [&, c](boost::system::error_code ec) {
      if (ec) {
        ++failed;
        return;
      }
      asio::async_write(c->socket, asio::buffer(ask), [&, c](boost::system::error_code wec, std::size_t) {
        if (wec) {
          ++failed;
          return;
        }
        // Reads until the server closes; the answer is all that came.
        auto read = std::make_shared<std::function<void()>>();
        *read = [&, c, read] {
          c->socket.async_read_some(asio::buffer(c->buf), [&, c, read](boost::system::error_code rec, std::size_t n) {
            c->got.append(c->buf, n);
            if (!rec) return (*read)();
            if (c->got.starts_with("HTTP/1.1 200 OK\r\n") && c->got.ends_with("open\n")) ++answered;
            else ++failed;
            *read = nullptr;
          });
        };
        (*read)();
      });
    });
  }
  io.run();
  EXPECT_EQ(answered, burst) << failed << " of " << burst << " got no answer";
}

}  // namespace
}  // namespace jovix::api
