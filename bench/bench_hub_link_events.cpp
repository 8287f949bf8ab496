// Events over a hub link: 10,000 session events published on the agent
// daemon's event bus and carried by a real WebSocket link (subscription,
// visibility check, encoding, the outgoing queue and its writer) to a hub
// sink on loopback, against a bare Beast WebSocket client writing the same
// 10,000 event texts to the same sink. Prints the ratio of the frame rates.
#include "base/runtime.h"
#include "ratio_reporter.h"
#include "zorbel/config.h"
#include "zorbel/link/hub_session.h"
#include "zorbel/protocol/wire.h"
#include "zorbel/session/registry.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

constexpr int kEvents = 10000;
constexpr char kSession[] = "bench-session";

// The hub's side: accepts any WebSocket and counts the event frames that
// reach it, whoever sends them.
class HubSink {
 public:
  // Port 0 lets the system pick a free port, which port() reads back. The accept call blocks on
  // its own thread, so io_ is never run.
  HubSink() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      for (;;) {
        beast::error_code ec;
        tcp::socket s(io_);
        acceptor_.accept(s, ec);
        if (ec) return;
        // A thread per connection lets the hub link stay connected while the bare client runs;
        // serve() works on the shared counters under mu_.
        std::thread([this, s = std::move(s)]() mutable { serve(std::move(s)); }).detach();
      }
    });
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  std::uint64_t count() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until `target` events have arrived in all; false after a minute.
  bool wait_for(std::uint64_t target) {
    std::unique_lock lock(mu_);
    // The predicate is tested before the first wait, so events that came in before this call count
    // as well.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return events_ >= target; });
  }
  // Waits for a hello frame and not just a TCP connection. The bare client sends events alone, so
  // a hello comes from the hub link.
  bool wait_connected() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return hellos_ > 0; });
  }

 private:
  void serve(tcp::socket s) {
    websocket::stream<tcp::socket> ws(std::move(s));
    beast::error_code ec;
    ws.accept(ec);
    beast::flat_buffer b;
    while (!ec) {
      // read() appends to the buffer, so without the clear the second frame would be seen as the
      // tail of the first and the prefix test would count it wrongly.
      b.clear();
      ws.read(b, ec);
      if (ec) break;
      const std::string text = beast::buffers_to_string(b.data());
      std::lock_guard lock(mu_);
      // The test relies on the encoder writing "type" as the first key with no spaces. If that
      // changed, events_ would stand still and wait_for() would give up after its minute.
      if (text.starts_with(R"({"type":"event")")) ++events_;
      else if (text.starts_with(R"({"type":"hello")")) ++hellos_;
      cv_.notify_all();
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t events_ = 0;
  std::uint64_t hellos_ = 0;
};

HubSink* g_sink = nullptr;
std::shared_ptr<zorbel::DaemonState> g_state;
// Runs on across iterations and across the library's repeated calls of BM_HubLinkEvents, so no two
// published events share a sequence number.
std::uint64_t g_seq = 0;

zorbel::EventEnvelope event(std::uint64_t seq) {
  return zorbel::EventEnvelope{kSession, seq, 1, zorbel::AgentEvent::Error{"bench event"}};
}

void BM_HubLinkEvents(benchmark::State& state) {
  for (auto _ : state) {
    // The sink's count covers the whole process, so the goal is relative: with 20,000 counted,
    // this iteration waits for 30,000. That holds because the iteration before waited for all of
    // its own frames.
    const std::uint64_t target = g_sink->count() + kEvents;
    for (int i = 0; i < kEvents; ++i) g_state->sessions->events.send(event(++g_seq));
    if (!g_sink->wait_for(target)) {
      state.SkipWithError("the events did not all arrive");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_BareWebSocket(benchmark::State& state) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  tcp::resolver resolver(io);
  asio::connect(beast::get_lowest_layer(ws), resolver.resolve("127.0.0.1", std::to_string(g_sink->port())));
  ws.handshake("127.0.0.1", "/ws/machine");
  ws.text(true);
  // Encoded once, outside the timed loop, so the floor is the cost of framing and writing alone.
  auto text = zorbel::wire_msg_to_json(zorbel::WireMsg(event(1)));
  if (!text.ok()) {
    state.SkipWithError("no event text");
    return;
  }
  for (auto _ : state) {
    const std::uint64_t target = g_sink->count() + kEvents;
    for (int i = 0; i < kEvents; ++i) ws.write(asio::buffer(*text));
    if (!g_sink->wait_for(target)) {
      state.SkipWithError("the frames did not all arrive");
      return;
    }
  }
  beast::error_code ec;
  // The error_code form does not throw. The close ends the sink's read loop for this connection,
  // and with it that thread.
  ws.close(websocket::close_code::normal, ec);
  state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_HubLinkEvents)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareWebSocket)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/mirvane-bench-hub-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  ::setenv("MIRVANE_HOME", dir, 1);
  HubSink sink;
  g_sink = &sink;
  const std::string url = "ws://127.0.0.1:" + std::to_string(sink.port());
  zorbel::HubLink hub;
  hub.url = url;
  hub.token = "bench-token";
  hub.access = zorbel::AccessLevel::full;
  zorbel::Config config;
  config.machine_id = "bench-machine";
  config.hubs = {hub};
  auto ex = mirvane::base::agent_runtime().executor();
  g_state = std::make_shared<zorbel::DaemonState>(ex, "tok", config, 0, std::filesystem::path(dir) / "zorbel");
  zorbel::SessionMeta meta;
  meta.id = kSession;
  meta.agent = "fake";
  meta.cwd = dir;
  meta.origin = url;
  meta.visibility = "shared";
  auto session = zorbel::session_register(g_state->sessions, meta);
  asio::co_spawn(ex, zorbel::connect_hub(url, g_state, std::make_shared<zorbel::HubLinkLimits>()), asio::detached);
  // Without this wait the first iteration would also time the connection being set up.
  if (!sink.wait_connected()) {
    std::fprintf(stderr, "the hub link did not connect\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Both are milliseconds per 10,000 events, hence the division by 1e3 below: 50 ms gives 10,000 /
  // 0.05 = 200,000 per second. A ratio of 2 means the link carries half the frames per second.
  const double ours = reporter.time_of("BM_HubLinkEvents");
  const double bare = reporter.time_of("BM_BareWebSocket");
  if (ours > 0 && bare > 0)
    std::printf("%d events over a hub link vs a bare WebSocket's frames: ratio %.2f (%.0f vs %.0f per second)\n",
                kEvents, ours / bare, kEvents / (ours / 1e3), kEvents / (bare / 1e3));
  // _Exit need not flush stdio and runs no destructors, so the output is flushed and the folder
  // removed by hand first.
  std::fflush(stdout);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The link retries for as long as its hub stays configured; the process
  // ends here without taking it down.
  std::_Exit(0);
}
