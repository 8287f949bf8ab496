// Device sync on this machine's listener: 1,000 sequential `machine.info`
// requests over one WebSocket connection (the handshake done beforehand),
// each read whole, parsed, dispatched and answered, against the same
// request text sent to a bare Beast WebSocket echo server on loopback.
// Prints the ratio.
#include "core/links/listen/sync_listener.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

constexpr int kTrips = 1000;
constexpr char kRequest[] = R"({"type":"request","id":"1","method":"machine.info","params":{}})";

// A blocking client on one connection.
class Client {
 public:
  Client(std::uint16_t port, const std::string& target) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", target);
    ws_.text(true);
  }
  ~Client() {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }
  // One request and its answer; false when the answer is not the one asked for.
  bool trip(std::string_view want) {
    ws_.write(asio::buffer(kRequest, sizeof kRequest - 1));
    buf_.clear();
    ws_.read(buf_);
    return beast::buffers_to_string(buf_.data()).find(want) != std::string::npos;
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buf_;
};

// Echoes every message of each connection, one thread per connection.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      for (;;) {
        beast::error_code ec;
        tcp::socket s(io_);
        acceptor_.accept(s, ec);
        if (ec) return;
        std::thread([s = std::move(s)]() mutable {
          websocket::stream<tcp::socket> ws(std::move(s));
          beast::error_code e;
          ws.accept(e);
          beast::flat_buffer b;
          while (!e) {
            b.clear();
            ws.read(b, e);
            if (e) break;
            ws.text(ws.got_text());
            ws.write(b.data(), e);
          }
        }).detach();
      }
    });
  }
  ~EchoServer() {
    // Wakes the blocked accept, which then fails and ends the thread.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    beast::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

std::uint16_t g_sync_port = 0;
std::string g_sync_target;
EchoServer* g_echo = nullptr;

void BM_SyncMachineInfo(benchmark::State& state) {
  Client c(g_sync_port, g_sync_target);
  for (auto _ : state)
    for (int i = 0; i < kTrips; ++i)
      if (!c.trip("\"version\"")) {
        state.SkipWithError("machine.info was not answered");
        return;
      }
  state.SetItemsProcessed(state.iterations() * kTrips);
}

void BM_BareEcho(benchmark::State& state) {
  Client c(g_echo->port(), "/");
  for (auto _ : state)
    for (int i = 0; i < kTrips; ++i)
      if (!c.trip("machine.info")) {
        state.SkipWithError("the echo failed");
        return;
      }
  state.SetItemsProcessed(state.iterations() * kTrips);
}

BENCHMARK(BM_SyncMachineInfo)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareEcho)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A home of its own, removed at the end.
  char dir[] = "/tmp/mirvane-bench-sync-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  ::setenv("MIRVANE_HOME", dir, 1);
  auto url = mirvane::core::sync_listener_start();
  if (!url.ok()) {
    std::fprintf(stderr, "the sync listener did not start: %s\n", url.error().full().c_str());
    return 1;
  }
  // ws://127.0.0.1:<port>/sync?token=<token>
  const auto colon = url->rfind(':');
  const auto slash = url->find('/', colon);
  g_sync_port = static_cast<std::uint16_t>(std::stoi(url->substr(colon + 1, slash - colon - 1)));
  g_sync_target = url->substr(slash);
  EchoServer echo;
  g_echo = &echo;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  mirvane::core::sync_listener_stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  const double ours = reporter.time_of("BM_SyncMachineInfo");
  const double bare = reporter.time_of("BM_BareEcho");
  if (ours > 0 && bare > 0)
    std::printf("machine.info on the sync listener vs a bare WebSocket echo, %d round trips: ratio %.2f "
                "(%.0f vs %.0f per second)\n",
                kTrips, ours / bare, kTrips / (ours / 1e3), kTrips / (bare / 1e3));
  return 0;
}
