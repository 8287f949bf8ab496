// Connections accepted and authenticated per second through the shared
// accept loop and its admission (base/net/accept_loop.h), against a bare
// Asio accept loop on the same loopback, in the same run: each connection
// sends a token line and waits for "ok".
#include "base/net/accept_loop.h"
#include "ratio_reporter.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>
#include <thread>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace net = mirvane::base::net;

// The token line, then "ok".
asio::awaitable<void> answer(tcp::socket s, std::shared_ptr<net::Ticket> ticket) {
  std::string buf;
  boost::system::error_code ec;
  // The bare loop passes no ticket and gets a fixed cap. If the cap is reached before a newline,
  // the read ends with an error and the connection is closed.
  const std::size_t limit = ticket ? ticket->limits().preauth_bytes : 8192;
  co_await asio::async_read_until(s, asio::dynamic_buffer(buf, limit), '\n', asio::redirect_error(asio::use_awaitable, ec));
  // The ticket is told of the authentication only once a whole line has arrived, and a false
  // answer drops the connection without "ok".
  if (ec || (ticket && !ticket->authenticated())) co_return;
  // The temporary string lives until the co_await expression ends, so the buffer stays valid for
  // the whole write.
  co_await asio::async_write(s, asio::buffer(std::string("ok\n")), asio::redirect_error(asio::use_awaitable, ec));
}

// Each connection gets its own detached coroutine, so accepting goes on without waiting for its
// token. The first accept error ends the loop.
asio::awaitable<void> bare_loop(std::shared_ptr<tcp::acceptor> a) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket s = co_await a->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(a->get_executor(), answer(std::move(s), nullptr), asio::detached);
  }
}

struct Server {
  explicit Server(bool through_module) {
    // Port 0 lets the system choose a free port, which is then read back for the client.
    acceptor = net::listen_on(io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}).value();
    port = acceptor->local_endpoint().port();
    if (through_module)
      asio::co_spawn(io, net::accept_loop(acceptor, net::Admission::make(net::AdmissionLimits{}), answer, {"bench", {}, {}}),
                     asio::detached);
    else
      asio::co_spawn(io, bare_loop(acceptor), asio::detached);
    // Started after the accept loop is spawned, since run() returns at once when it has no work.
    thread = std::thread([this] { io.run(); });
  }
  ~Server() {
    // The accept loop keeps run() busy, so join would hang without this stop.
    io.stop();
    thread.join();
  }
  // Declared before the acceptor so that it is destroyed after it.
  asio::io_context io;
  std::shared_ptr<tcp::acceptor> acceptor;
  uint16_t port = 0;
  std::thread thread;
};

// The client uses blocking calls, so its own io_context is never run. One connection is open at a
// time, and each iteration pays for connect, token, answer and close.
void connect_and_authenticate(benchmark::State& state, bool through_module) {
  Server server(through_module);
  asio::io_context io;
  for (auto _ : state) {
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), server.port}, ec);
    if (!ec) asio::write(s, asio::buffer(std::string("token\n")), ec);
    std::string buf;
    if (!ec) asio::read_until(s, asio::dynamic_buffer(buf), '\n', ec);
    // Each step is skipped once `ec` is set, so this sees the first failure.
    if (ec) {
      state.SkipWithError("a connection failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareAcceptLoop(benchmark::State& state) { connect_and_authenticate(state, false); }
void BM_AdmittedAcceptLoop(benchmark::State& state) { connect_and_authenticate(state, true); }
BENCHMARK(BM_BareAcceptLoop)->UseRealTime();
BENCHMARK(BM_AdmittedAcceptLoop)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.time_of("BM_BareAcceptLoop");
  const double admitted = reporter.time_of("BM_AdmittedAcceptLoop");
  // Above 1 means admission costs time: 60 against 50 gives 1.20.
  if (bare > 0 && admitted > 0)
    std::printf("admitted/bare time per authenticated connection ratio: %.2f\n", admitted / bare);
  return 0;
}
