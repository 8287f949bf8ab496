// The agent daemon's /ws against a bare Beast WebSocket echo server on the
// same loopback and runtime:
//   - a `session.list` round trip (ten sessions listed) against an echo of
//     a frame of the same size ("ratio round trip");
//   - events forwarded to 4 subscribed connections against the echo server
//     pushing the same number of frames of the same size to 4 connections
//     ("ratio events").
#include "base/runtime.h"
#include "zorbel/run/server.h"
#include "zorbel/protocol/wire.h"
#include "zorbel/session/registry.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// Runs the daemon and the echo server side by side on the agent runtime's executor, while blocking
// clients drive them from the benchmark threads. One shared World holds both servers; building it
// starts the daemon, creates the sessions and keeps one list reply, whose length later sizes the
// echo frames. main builds the World before the benchmarks run, so startup falls outside the
// timings, and then divides the times the reporter gathered under each benchmark's name.
constexpr int kEvents = 5000;
constexpr int kSubscribers = 4;

// A blocking client on its own io_context.
struct Client {
  asio::io_context io;
  // Built from io, so io has to be declared first; it is then also destroyed after the stream.
  websocket::stream<tcp::socket> ws{io};
  // Connects and completes the WebSocket handshake before returning, so a constructed client is
  // ready for use. These overloads report failure by throwing.
  Client(uint16_t port, const std::string& target) {
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    ws.next_layer().connect(ep);
    // Without this, small frames could be held back to be merged, and that delay would swamp the
    // round trip.
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1", target);
    ws.text(true);
  }
  // Returns the next message that arrives and does not match ids, so it suits a connection with no
  // other traffic pending.
  std::string round_trip(const std::string& text) {
    ws.write(asio::buffer(text));
    beast::flat_buffer buf;
    ws.read(buf);
    return beast::buffers_to_string(buf.data());
  }
  std::string read() {
    beast::flat_buffer buf;
    ws.read(buf);
    return beast::buffers_to_string(buf.data());
  }
};

// The bare echo server: every text frame is sent back; a frame "push N S"
// makes it send N frames of S bytes.
struct Echo {
  // Port 0 lets the system pick a free port, which port() reads back. The acceptor listens from
  // construction on, but connections are served only after start().
  tcp::acceptor acceptor{mirvane::base::agent_runtime().executor(),
                         {asio::ip::make_address_v4("127.0.0.1"), 0}};
  uint16_t port() const { return acceptor.local_endpoint().port(); }
  // Serves one connection until an error or a close. The socket is taken by value so that the
  // coroutine owns it, and as_tuple hands errors back as values, so a client that leaves ends the
  // loop without an exception.
  static asio::awaitable<void> serve(tcp::socket s) {
    s.set_option(tcp::no_delay(true));
    websocket::stream<tcp::socket> ws(std::move(s));
    auto [aec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
    if (aec) co_return;
    ws.text(true);
    for (;;) {
      beast::flat_buffer buf;
      auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      std::string text = beast::buffers_to_string(buf.data());
      // Matches only at the start of the text. "push 5000 128" sends 5000 frames of 128 bytes and
      // no echo of the request itself.
      if (text.rfind("push ", 0) == 0) {
        int count = 0;
        size_t size = 0;
        // Both numbers start at zero, so a request that does not parse pushes nothing.
        std::sscanf(text.c_str(), "push %d %zu", &count, &size);
        std::string frame(size, 'e');
        for (int i = 0; i < count; ++i) {
          auto [wec, wn] =
              co_await ws.async_write(asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
          if (wec) co_return;
        }
        continue;
      }
      auto [wec, wn] = co_await ws.async_write(buf.data(), asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
  }
  // Returns at once; the accept loop goes on in the background and gives each connection its own
  // coroutine. The loop holds this pointer, so the Echo has to stay alive and in place while it
  // runs.
  void start() {
    asio::co_spawn(
        acceptor.get_executor(),
        [this]() -> asio::awaitable<void> {
          for (;;) {
            auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            asio::co_spawn(acceptor.get_executor(), serve(std::move(s)), asio::detached);
          }
        },
        asio::detached);
  }
};

struct World {
  std::string home;
  zorbel::DaemonHandle daemon;
  Echo echo;
  std::string list_reply;
  size_t event_size = 0;
  World() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/mirvane-bench-daemon-XXXXXX";
    home = ::mkdtemp(tmpl);
    ::setenv("ZORBEL_HOME", home.c_str(), 1);
    ::setenv("ZORBEL_NO_LOGIN_SHELL", "1", 1);
    zorbel::Config config;
    config.machine_id = "bench";
    zorbel::CustomAgent agent;
    agent.id = "idle";
    agent.command = "/bin/sh";
    config.custom_agents.push_back(agent);
    // Starts the daemon on the runtime and blocks this thread until the result is there.
    auto started =
        asio::co_spawn(
            mirvane::base::agent_runtime().executor(),
            [config]() -> asio::awaitable<std::optional<mirvane::base::Result<zorbel::DaemonHandle>>> {
              co_return co_await zorbel::serve_daemon(config, "bench", std::nullopt, 0);
            },
            asio::use_future)
            .get();
    // Two layers are checked: the optional may be empty, and the Result inside it may hold an
    // error. The double dereference below removes both.
    if (!started || !started->ok()) {
      std::fprintf(stderr, "daemon did not start\n");
      std::abort();
    }
    daemon = std::move(**started);
    echo.start();
    Client c(daemon.port, "/ws?token=bench");
    for (int i = 0; i < 10; ++i)
      c.round_trip(R"({"type":"request","id":"c","method":"session.create","params":{"agent":"idle","cwd":"/tmp","name":"s)" +
                   std::to_string(i) + "\"}}");
    // Asked for after the sessions exist, so that its length is that of the replies BM_SessionList
    // receives.
    list_reply = c.round_trip(R"({"type":"request","id":"1","method":"session.list"})");
  }
  ~World() { zorbel::daemon_retire(daemon); }
};

// Built on the first call and never deleted, so the pointer held by the echo accept loop stays
// valid until the process ends.
World& world() {
  static World* w = new World();
  return *w;
}

void BM_SessionList(benchmark::State& state) {
  // Connected before the loop, which keeps the handshake out of the timing.
  Client c(world().daemon.port, "/ws?token=bench");
  const std::string req = R"({"type":"request","id":"1","method":"session.list"})";
  for (auto _ : state) benchmark::DoNotOptimize(c.round_trip(req));
}
// Wall time is used because this thread mostly waits on its socket; its CPU time would leave out
// the server's work.
BENCHMARK(BM_SessionList)->UseRealTime();

void BM_EchoSameSize(benchmark::State& state) {
  Client c(world().echo.port(), "/");
  // Filled with 'x', so it can't be taken for a push request.
  const std::string frame(world().list_reply.size(), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(c.round_trip(frame));
}
BENCHMARK(BM_EchoSameSize)->UseRealTime();

zorbel::EventEnvelope sample_event(uint64_t seq) {
  return zorbel::EventEnvelope{"bench-session", seq, 1700000000000,
                               zorbel::AgentEvent::TextDelta{"Hello from the scripted model! "}};
}

void BM_Events4(benchmark::State& state) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kSubscribers; ++i) {
    clients.push_back(std::make_unique<Client>(world().daemon.port, "/ws?token=bench"));
    // Waiting for the reply keeps it from being counted as an event by the readers below.
    clients.back()->round_trip(R"({"type":"request","id":"s","method":"subscribe","params":{"all":true}})");
  }
  // Kept across iterations so that sequence numbers go on rising: the first sends 1 to 5000, the
  // second 5001 to 10000.
  uint64_t seq = 0;
  for (auto _ : state) {
    std::vector<std::thread> readers;
    for (auto& c : clients)
      readers.emplace_back([&c] {
        // The iteration ends only when each connection has read all its events, so delivery is
        // timed and not just sending.
        for (int i = 0; i < kEvents; ++i) c->read();
      });
    for (int i = 0; i < kEvents; ++i) world().daemon.state->sessions->events.send(sample_event(++seq));
    for (auto& r : readers) r.join();
  }
  // Counts deliveries: 5000 events to 4 connections make 20000 items per iteration.
  state.SetItemsProcessed(state.iterations() * kEvents * kSubscribers);
}
BENCHMARK(BM_Events4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EchoPush4(benchmark::State& state) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kSubscribers; ++i)
    clients.push_back(std::make_unique<Client>(world().echo.port(), "/"));
  // The echo frames take the length of a sample event encoded as JSON, or 128 bytes if encoding
  // fails.
  auto text = zorbel::wire_msg_to_json(zorbel::WireMsg(sample_event(1)));
  size_t size = text.ok() ? text->size() : 128;
  for (auto _ : state) {
    std::vector<std::thread> readers;
    for (auto& c : clients)
      readers.emplace_back([&c, size] {
        // Each connection asks for its own push, so four server coroutines send at the same time.
        c->ws.write(asio::buffer("push " + std::to_string(kEvents) + " " + std::to_string(size)));
        for (int i = 0; i < kEvents; ++i) c->read();
      });
    for (auto& r : readers) r.join();
  }
  state.SetItemsProcessed(state.iterations() * kEvents * kSubscribers);
}
BENCHMARK(BM_EchoPush4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  world();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double list = reporter.time_of("BM_SessionList"), echo = reporter.time_of("BM_EchoSameSize");
  double events = reporter.time_of("BM_Events4"), push = reporter.time_of("BM_EchoPush4");
  if (list > 0 && echo > 0)
    std::printf("ratio round trip session.list / echo: %.2f\n", list / echo);
  // The time is in milliseconds, the unit set for BM_Events4, hence the division by 1000: 50 ms
  // for 5000 events prints 100000 events/s.
  if (events > 0 && push > 0)
    std::printf("ratio events to 4 connections daemon / echo: %.2f (%.0f events/s per connection)\n",
                events / push, kEvents / (events / 1000.0));
  benchmark::Shutdown();
  return 0;
}
