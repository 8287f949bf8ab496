#include "jovix/internal/api/http_server.h"

#include "eventually.h"
#include "jovix/internal/api/test_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace jovix::api {
namespace {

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

}  // namespace
}  // namespace jovix::api
