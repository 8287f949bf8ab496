#include "jovix/internal/api/http_server.h"

#include "eventually.h"
#include "idle_flood.h"
#include "jovix/internal/api/test_client.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace jovix::api {
namespace {

using testing::Answer;
using testing::RawClient;
using testing::request;

// Waits until `stop` ends or a minute passes (a bound on a failing test);
// true when it ended.
bool wait_for_stop(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return cv.wait_for(lock, stop, std::chrono::seconds(60), [] { return false; }) ||
         stop.stop_requested();
}

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<Router>();
    router->add({"GET", "/stream", 0, nullptr, [this](Request& r) {
                   Response res;
                   res.headers = {{"Content-Type", "text/event-stream"}};
                   res.stream = [this, stop = r.stop](StreamWriter& w) {
                     bool ok = w.write(": ready\n\n");
                     for (int i = 0; ok && i < 3; ++i)
                       ok = w.write("data: " + std::to_string(i) + "\n\n");
                     stream_saw_stop = wait_for_stop(stop);
                     stream_ended = true;
                   };
                   return res;
                 }});
    router->add({"GET", "/slow", 0, nullptr, [this](Request& r) {
                   slow_started = true;
                   slow_saw_stop = wait_for_stop(r.stop);
                   slow_ended = true;
                   return text_response(200, "late");
                 }});
    http = std::make_unique<HttpServer>(router);
    ASSERT_TRUE(http->listen("127.0.0.1", 0).ok());
    http->start();
  }
  void TearDown() override { http->shutdown(std::chrono::seconds(10)); }

  std::unique_ptr<HttpServer> http;
  std::atomic<bool> stream_saw_stop{false}, stream_ended{false};
  std::atomic<bool> slow_started{false}, slow_saw_stop{false}, slow_ended{false};
};

TEST_F(Streams, PiecesArriveAsWrittenAndTheClientLeavingEndsTheStream) {
  RawClient c(http->port());
  c.send(request("GET", "/stream"));
  auto got = c.read_until("data: 2\n\n");
  EXPECT_NE(got.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("9\r\n: ready\n\n\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("9\r\ndata: 0\n\n\r\n"), std::string::npos) << got;
  EXPECT_FALSE(stream_ended);
  c.close();
  ASSERT_TRUE(mirvane::testing::eventually([&] { return stream_ended.load(); }));
  EXPECT_TRUE(stream_saw_stop);
}

TEST_F(Streams, ShutdownEndsAnOpenStream) {
  RawClient c(http->port());
  c.send(request("GET", "/stream"));
  ASSERT_FALSE(c.read_until("data: 2\n\n").empty());
  http->shutdown(std::chrono::seconds(60));
  EXPECT_TRUE(stream_ended);
  EXPECT_TRUE(stream_saw_stop);
  EXPECT_TRUE(c.wait_closed());
}

TEST_F(Streams, AClientThatGoesAwayStopsItsRequest) {
  {
    RawClient c(http->port());
    c.send(request("GET", "/slow"));
    ASSERT_TRUE(mirvane::testing::eventually([&] { return slow_started.load(); }));
    c.close();
  }
  ASSERT_TRUE(mirvane::testing::eventually([&] { return slow_ended.load(); }));
  EXPECT_TRUE(slow_saw_stop);
}

// A server with one route that admits only the right key from the headers,
// and one open to anyone.
class Admitting : public ::testing::Test {
 protected:
  void start(const std::string& host) {
    auto router = std::make_shared<Router>();
    Route keyed;
    keyed.method = "POST";
    keyed.pattern = "/v1/echo";
    keyed.body_limit = 1 << 20;
    keyed.admit = [](Request& r) -> std::optional<Response> {
      if (r.header("Authorization") == std::optional<std::string>("Bearer right")) return std::nullopt;
      return text_response(401, "no");
    };
    keyed.handle = [](Request& r) { return text_response(200, "echo " + r.body); };
    router->add(std::move(keyed));
    router->add({"GET", "/open", 0, nullptr, [](Request&) { return text_response(200, "open"); }});
    http = std::make_unique<HttpServer>(router);
    ASSERT_TRUE(http->listen(host, 0).ok());
    http->start();
  }
  void TearDown() override {
    if (http) http->shutdown(std::chrono::seconds(10));
  }

  // A fresh client from `from` that shows the right key; true when it was
  // answered. A connection the early drop let go is tried again.
  bool served_eventually(const std::string& from = "") {
    return mirvane::testing::eventually([&] {
      try {
        RawClient c(http->port(), from);
        auto a = c.exchange(request("POST", "/v1/echo", "Authorization: Bearer right\r\n", "hi"));
        return a.status == 200 && a.body == "echo hi\n";
      } catch (const std::exception&) {
        return false;
      }
    });
  }

  std::unique_ptr<HttpServer> http;
};

// More connections than may wait for their first admitted request at once
// do not keep an authenticated client out, and the server does not hold
// more of them than its pending places, even while each keeps asking for
// what it will not be admitted to.
TEST_F(Admitting, ConnectionsAboveTheCapDoNotKeepAClientOut) {
  start("127.0.0.1");
  const auto limits = http_admission_limits(true);
  mirvane::testing::IdleFlood flood(http->port(), 300);
  ASSERT_EQ(flood.connected(), 300u);
  EXPECT_TRUE(served_eventually());
  std::size_t held = 0;
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    flood.send_all(request("GET", "/nowhere"));
    held = flood.still_open();
    return held <= limits.max_pending;
  })) << held << " held";
}

// Facing the network, one address cannot take more than its share of the
// pending places, however busily it asks; another address is served.
TEST_F(Admitting, OneSourceHoldsNoMoreThanItsShareWhereTheServerFacesTheNetwork) {
  start("0.0.0.0");
  const auto limits = http_admission_limits(false);
  ASSERT_GT(limits.per_source, 0u);
  mirvane::testing::IdleFlood flood(http->port(), 3 * limits.per_source, "127.0.0.2");
  ASSERT_EQ(flood.connected(), 3 * limits.per_source);
  std::size_t held = 0;
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    flood.send_all(request("GET", "/nowhere"));
    held = flood.still_open();
    return held <= limits.per_source;
  })) << held << " held";
  EXPECT_TRUE(served_eventually("127.0.0.3"));
}

// A connection that never shows a right key is cut when its time is up,
// however busily it keeps asking on the same connection.
TEST_F(Admitting, AConnectionNeverAdmittedIsCutWhateverItKeepsAsking) {
  start("127.0.0.1");
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"wrong key", request("POST", "/v1/echo", "Authorization: Bearer wrong\r\n"), 401},
      {"unknown path", request("GET", "/nowhere"), 404},
  };
  for (const auto& c : cases) {
    RawClient client(http->port());
    bool cut = false;
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      Answer a;
      try {
        a = client.exchange(c.request);
      } catch (const std::exception&) {
      }
      if (a.status != 0) {
        EXPECT_EQ(a.status, c.status) << c.name;
      }
      cut = a.status == 0;
      return cut;
    })) << c.name;
    EXPECT_TRUE(cut) << c.name;
  }
}

// A request head far over the pre-auth limit is cut, not buffered: the
// sender's writes fail long before its 60 MiB are taken in.
TEST_F(Admitting, AnOversizedFirstRequestHeadIsCut) {
  start("127.0.0.1");
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), http->port()});
  boost::asio::write(s, boost::asio::buffer(std::string("GET /open HTTP/1.1\r\nHost: x\r\nX-Filler: ")));
  const std::string chunk(64 * 1024, 'a');
  std::size_t sent = 0;
  boost::system::error_code ec;
  while (!ec && sent < (60u << 20)) sent += boost::asio::write(s, boost::asio::buffer(chunk), ec);
  EXPECT_TRUE(ec) << "60 MiB of request head were taken in";
  EXPECT_LT(sent, 16u << 20);
  // The server still serves.
  EXPECT_TRUE(served_eventually());
}

TEST(HttpServerListen, BusyAddressIsAnError) {
  auto router = std::make_shared<Router>();
  HttpServer a(router);
  ASSERT_TRUE(a.listen("127.0.0.1", 0).ok());
  HttpServer b(router);
  auto again = b.listen("127.0.0.1", a.port());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().full(), "Address already in use");
  EXPECT_FALSE(b.listen("not an address", 0).ok());
  HttpServer v6(router);
  if (v6.listen("::1", 0).ok()) {
    EXPECT_EQ(v6.address(), "[::1]:" + std::to_string(v6.port()));
  }
  EXPECT_EQ(a.address(), "127.0.0.1:" + std::to_string(a.port()));
}

// Listen addresses take host names as well as literals.
TEST(HttpServerListen, HostNamesResolve) {
  struct Case {
    const char* host;
    const char* want;  // null: an error
  };
  for (const Case& c : {Case{"", "0.0.0.0"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"},
                        Case{"localhost", "127.0.0.1"}, Case{"no such host.invalid", nullptr}}) {
    auto got = resolve_listen_host(c.host);
    if (!c.want) {
      EXPECT_FALSE(got.ok()) << c.host;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.host << ": " << got.error().full();
    EXPECT_EQ(*got, c.want) << c.host;
  }
  HttpServer named(std::make_shared<Router>());
  ASSERT_TRUE(named.listen("localhost", 0).ok());
  EXPECT_EQ(named.address(), "127.0.0.1:" + std::to_string(named.port()));
}

}  // namespace
}  // namespace jovix::api
