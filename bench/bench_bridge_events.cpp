// A session's live events followed through the bridge's session event
// stream (client, link pump, stream table, follower) against the same
// events read straight from the agent daemon's /ws by a bare WebSocket
// client subscribed to the session ("ratio bridge / direct").
#include "base/runtime.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/session_events.h"
#include "core/links/zorbel_bridge/service_link.h"
#include "zorbel/run/server.h"
#include "zorbel/session/registry.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace mirvane;

// Sends batches of identical text events into a daemon running in this process and times how long
// a receiver needs to get them all. World starts the daemon, lends it to the bridge, creates a
// session and opens its event stream; it is built once and shared by both benchmarks. Both inject
// events at the same point, the session registry's event channel, so only the receiving path
// differs: the bridge's follower counts under a lock, while the direct client reads its socket on
// the benchmark thread.
constexpr int kEvents = 5000;

// The benchmark's daemon, handed to the bridge through the daemon slot.
struct Borrowed : core::InProcessDaemon {
  uint16_t port_;
  std::string token_;
  Borrowed(uint16_t p, std::string t) : port_(p), token_(std::move(t)) {}
  uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }
  bool running() const override { return true; }
  // The lifecycle calls do nothing because World holds the real daemon handle; this object only
  // passes on the port and token.
  void shutdown() override {}
  void save_sessions() override {}
  void release_home() override {}
};

// Counts what the bridge's follower received.
struct Counter {
  // Guards `received`, which the follower's callback writes and the benchmark thread reads.
  std::mutex mu;
  std::condition_variable cv;
  uint64_t received = 0;
  void wait_for(uint64_t n) {
    std::unique_lock lock(mu);
    // The condition is tested before sleeping, so events that arrived before the call are not
    // missed. There is no timeout: the count has to reach n for the wait to end.
    cv.wait(lock, [&] { return received >= n; });
  }
};

struct World {
  zorbel::DaemonHandle daemon;
  std::string session;
  std::shared_ptr<core::AgentBridgeClient> client;
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
  uint64_t seq = 1u << 20;  // above anything the session logged

  World() {
    // mkdtemp() replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/mirvane-bench-bridge-XXXXXX";
    std::string home = ::mkdtemp(tmpl);
    ::setenv("ZORBEL_HOME", home.c_str(), 1);
    ::setenv("MIRVANE_HOME", (home + "/app").c_str(), 1);
    ::setenv("ZORBEL_NO_LOGIN_SHELL", "1", 1);
    zorbel::Config config;
    config.machine_id = "bench";
    // The session's agent is just a shell; the measured events are injected by the benchmarks and
    // do not come from it.
    zorbel::CustomAgent agent;
    agent.id = "idle";
    agent.command = "/bin/sh";
    config.custom_agents.push_back(agent);
    // The coroutine runs on the runtime's executor while this thread blocks in get(), so World
    // must not be built on a thread that executor needs.
    auto started =
        asio::co_spawn(
            base::agent_runtime().executor(),
            [config]() -> asio::awaitable<std::optional<base::Result<zorbel::DaemonHandle>>> {
              // The "bench" argument is repeated in Borrowed and in the WebSocket URL; the three
              // must stay equal.
              co_return co_await zorbel::serve_daemon(config, "bench", std::nullopt, 0);
            },
            asio::use_future)
            .get();
    // An empty optional and a failed result both mean there is no daemon to measure.
    if (!started || !started->ok()) {
      std::fprintf(stderr, "daemon did not start\n");
      std::abort();
    }
    daemon = std::move(**started);
    uint16_t port = daemon.port;
    core::set_hosts_agents(true);
    // The factory ignores the arguments it is given and wraps the daemon that is already running,
    // so the bridge connects to the same one as the direct client.
    auto slot = core::service_daemon_start([port](zorbel::Config, uint16_t, std::string)
                                               -> base::Result<std::unique_ptr<core::InProcessDaemon>> {
      return std::unique_ptr<core::InProcessDaemon>(std::make_unique<Borrowed>(port, "bench"));
    });
    if (!slot.ok()) {
      std::fprintf(stderr, "daemon slot not filled: %s\n", slot.error().full().c_str());
      std::abort();
    }

    client = std::make_shared<core::AgentBridgeClient>(std::nullopt, "zorbel");
    core::service_client_start_loop(client);
    base::codec::Value params = base::codec::Value::object();
    params.set("agent", "idle");
    params.set("cwd", "/tmp");
    params.set("name", "bench");
    auto rx = core::agent_bridge_call(client, "session.create", std::move(params));
    auto created = core::agent_bridge_recv(rx);
    // `id` points into `created`, so the string is copied into `session` while that result is
    // alive. A failed call, a missing id and an id of another type all end in the abort.
    const base::codec::Value* id = created.ok() ? created->find("id") : nullptr;
    if (!id || !id->is_string()) {
      std::fprintf(stderr, "session not created\n");
      std::abort();
    }
    session = id->as_string();
    // The callback holds its own reference to the counter and notifies after releasing the lock,
    // so the woken thread can take it at once.
    auto opened = core::agent_bridge_open_events(client, session, [c = counter](const zorbel::EventEnvelope&) {
      {
        std::lock_guard lock(c->mu);
        ++c->received;
      }
      c->cv.notify_all();
      return true;
    });
    // The stream must be open before the first batch is sent, or early events could go uncounted
    // and wait_for() would not return.
    auto status = opened.wait();
    if (!status || !status->ok()) {
      std::fprintf(stderr, "events not opened\n");
      std::abort();
    }
  }

  // Numbers rise across both benchmarks and never restart: the first event carries 1,048,577. The
  // lack of a lock means only one thread may call this.
  zorbel::EventEnvelope next_event() {
    return zorbel::EventEnvelope{session, ++seq, 1700000000000,
                                 zorbel::AgentEvent::TextDelta{"Hello from the scripted model! "}};
  }
};

World& world() {
  // Never deleted, so no World teardown runs while the runtime's threads are still active.
  static World* w = new World();
  return *w;
}

void BM_BridgeStream(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    uint64_t target;
    {
      std::lock_guard lock(w.counter->mu);
      // The count is never reset, so the goal is relative: from 0 it is 5,000, from 5,000 it is
      // 10,000.
      target = w.counter->received + kEvents;
    }
    for (int i = 0; i < kEvents; ++i) w.daemon.state->sessions->events.send(w.next_event());
    w.counter->wait_for(target);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_BridgeStream)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DirectWebSocket(benchmark::State& state) {
  World& w = world();
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  ws.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), w.daemon.port});
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/ws?token=bench");
  ws.text(true);
  ws.write(asio::buffer(R"({"type":"request","id":"1","method":"subscribe","params":{"session_id":")" +
                        w.session + "\"}}"));
  beast::flat_buffer reply;
  // Takes the answer to the subscription off the socket before timing, so the reads in the loop
  // match the events one to one.
  ws.read(reply);
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) w.daemon.state->sessions->events.send(w.next_event());
    for (int i = 0; i < kEvents; ++i) {
      beast::flat_buffer buf;
      ws.read(buf);
      benchmark::DoNotOptimize(buf.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DirectWebSocket)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the daemon and session up front, keeping their start-up out of the first benchmark's
  // time.
  world();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double bridge = reporter.time_of("BM_BridgeStream"), direct = reporter.time_of("BM_DirectWebSocket");
  // Both times are in milliseconds, hence the division by 1000: 50 ms for a batch would print
  // 100,000 events/s.
  if (bridge > 0 && direct > 0)
    std::printf("ratio session events bridge / direct: %.2f (%.0f events/s through the bridge)\n",
                bridge / direct, kEvents / (bridge / 1000.0));
  benchmark::Shutdown();
  // The daemon and the runtime end with the process.
  std::fflush(stdout);
  // _Exit() runs no static destructors and need not flush stdio, which is why stdout is flushed
  // just before.
  std::_Exit(0);
}
