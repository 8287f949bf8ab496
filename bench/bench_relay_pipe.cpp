// Relay streams in this process against bare WebSockets, and the first
// reply on a ticket link against a paired link, all on loopback.
// - Echo of one 16 KiB binary message: through pipe_ws (the relay's side of
//   a stream, a WebSocket served here, spliced to the local service, a
//   Beast echo server) against the same message sent straight to the echo
//   server; and through the relay pipe (bytes written into
//   peer_relay_pipe's stream, echoed by the relay's side). Prints "ratio
//   pipe_ws / bare" and "ratio relay pipe / bare".
// - First reply: a TCP connection, the handshake and {"ping":true}
//   answered, on an 'A' link with a ticket in hand (as a cached ticket is)
//   against a 'K' link. Prints "ratio ticket / paired".
#include "base/runtime.h"
#include "wumbra/pipe/direct_ticket.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"
#include "wumbra/relay/relay_pipe.h"
#include "wumbra/relay/relay_websocket.h"
#include "wumbra/relay/stream_pipe.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace codec = mirvane::base::codec;
using asio::ip::tcp;
using namespace wumbra;

constexpr std::size_t kMessage = 16384;
const auto kLoopback = asio::ip::make_address("127.0.0.1");

asio::any_io_executor runtime() { return mirvane::base::agent_runtime().executor(); }

// ----- the local service: a Beast WebSocket echo server on the runtime

asio::awaitable<void> echo_session(tcp::socket socket) {
  // The error code is taken and dropped because the echo works without no_delay too, just with
  // more delay, whereas the throwing overload would end the session.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  websocket::stream<beast::tcp_stream> ws(std::move(socket));
  // as_tuple hands errors back as values here and below, so a client that goes away ends this
  // coroutine through co_return and not through an exception.
  auto [aec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
  if (aec) co_return;
  beast::flat_buffer buf;
  for (;;) {
    auto [rec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return;
    // got_binary() describes the message just read, so the reply goes out as the same kind, text
    // or binary, as the request.
    ws.binary(ws.got_binary());
    auto [wec, m] = co_await ws.async_write(buf.data(), asio::as_tuple(asio::use_awaitable));
    if (wec) co_return;
    (void)m;
    // async_read appends to the buffer. Without this step the second 16384-byte message would be
    // echoed as 32768 bytes.
    buf.consume(n);
  }
}

// Accepts until the acceptor is closed, which completes the pending accept with an error. The
// coroutine holds its own shared_ptr, so the acceptor outlives the object that started it.
asio::awaitable<void> echo_server(std::shared_ptr<tcp::acceptor> acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // The session runs detached, so the loop is back at accept while earlier connections are still
    // being echoed.
    asio::co_spawn(acceptor->get_executor(), echo_session(std::move(socket)), asio::detached);
  }
}

// ----- the benchmark's own side: blocking WebSockets on a context of its own

struct Driver {
  // No thread runs this context, since the calls made on it block. It is declared before `ws` so
  // that the stream, which refers to it, is destroyed first.
  asio::io_context io;
  // Empty until a benchmark emplaces either an unconnected stream on `io` or a socket that was
  // just accepted.
  std::optional<websocket::stream<tcp::socket>> ws;
  beast::flat_buffer buf;

  void round_trip(const std::string& message) {
    ws->binary(true);
    ws->write(asio::buffer(message));
    // Drops the previous reply, because read() appends: left in place, the second round would hold
    // 32768 bytes and fail the size check below.
    buf.consume(buf.size());
    ws->read(buf);
    // Compares lengths, not contents: 16384 bytes out must come back as one message of 16384
    // bytes.
    if (buf.size() != message.size()) std::abort();
  }
};

// Blocks in get() until the runtime has opened the socket, so call it from a benchmark thread. On
// a runtime thread it could wait for work that this very thread has to run.
std::shared_ptr<RelayWebSocket> open_client(uint16_t port) {
  const std::string text = "ws://127.0.0.1:" + std::to_string(port) + "/";
  auto url = mirvane::base::WebUrl::parse(text);
  if (!url.ok()) std::abort();
  auto opened = asio::co_spawn(runtime(), open_websocket(*url, WsOpenOptions{}), asio::use_future).get();
  if (!opened) std::abort();
  return *opened;
}

// The relay's side of one stream: accepts the client WebSocket that the
// stream's `RelayWebSocket` opens.
std::shared_ptr<RelayWebSocket> relay_side(Driver& d) {
  // Port 0 lets the system pick a free port, which is read back for the URL. The acceptor serves
  // this one connection and closes on return, while the accepted socket lives on in `d.ws`.
  tcp::acceptor acceptor(d.io, {kLoopback, 0});
  const uint16_t port = acceptor.local_endpoint().port();
  const std::string text = "ws://127.0.0.1:" + std::to_string(port) + "/";
  auto url = mirvane::base::WebUrl::parse(text);
  if (!url.ok()) std::abort();
  // Started but not awaited yet: the client's handshake needs the accept() calls below on this
  // thread, so a get() here would wait forever.
  auto opening = asio::co_spawn(runtime(), open_websocket(*url, WsOpenOptions{}), asio::use_future);
  d.ws.emplace(acceptor.accept());
  d.ws->next_layer().set_option(tcp::no_delay(true));
  d.ws->accept();
  // By now the server half of the handshake is done, so this wait is for the client to take in the
  // answer.
  auto opened = opening.get();
  if (!opened) std::abort();
  return *opened;
}

struct Echo {
  Echo() : acceptor(std::make_shared<tcp::acceptor>(runtime(), tcp::endpoint{kLoopback, 0})) {
    // The acceptor is already bound and listening, so a client may connect before this coroutine
    // first runs.
    asio::co_spawn(runtime(), echo_server(acceptor), asio::detached);
  }
  ~Echo() {
    // The close is posted to the executor on which the accept loop uses the acceptor, not made
    // from the destroying thread. The captured copy keeps the acceptor alive until the close has
    // run.
    asio::post(acceptor->get_executor(), [a = acceptor] { a->close(); });
  }
  uint16_t port() const { return acceptor->local_endpoint().port(); }
  std::shared_ptr<tcp::acceptor> acceptor;
};

// Started on first use and kept until the process ends, so the bare and the pipe_ws benchmark talk
// to the same server.
Echo& echo() {
  static Echo e;
  return e;
}

// Built once, so the timed loops don't pay for filling 16 KiB.
const std::string& message() {
  static const std::string m(kMessage, 'x');
  return m;
}

// The baseline: one WebSocket connection between this thread and the echo server. Connecting and
// the handshake come before the loop and are not timed.
void BM_BareWebSocketEcho(benchmark::State& state) {
  Driver d;
  d.ws.emplace(d.io);
  d.ws->next_layer().connect({kLoopback, echo().port()});
  d.ws->next_layer().set_option(tcp::no_delay(true));
  d.ws->handshake("127.0.0.1", "/");
  for (auto _ : state) d.round_trip(message());
  d.ws->close(websocket::close_code::normal);
  // Counts one direction: 16384 bytes per iteration, though each message travels out and back.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_BareWebSocketEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A message goes from the Driver to `relay`, through pipe_ws to `local` and on to the echo server,
// then back the same way. Each round trip thus crosses two WebSocket connections where the bare
// one crosses one.
void BM_PipeWsEcho(benchmark::State& state) {
  Driver d;
  auto relay = relay_side(d);
  auto local = open_client(echo().port());
  auto piped = asio::co_spawn(runtime(), pipe_ws(relay, local), asio::use_future);
  for (auto _ : state) d.round_trip(message());
  // The close comes before piped.get(): until an end closes, the splice has no reason to finish
  // and get() would block.
  d.ws->close(websocket::close_code::normal);
  piped.get();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_PipeWsEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The roles are turned round here: the runtime side writes and reads plain bytes on the pipe, and
// the Driver's socket does the echoing on a thread of its own.
void BM_RelayPipeEcho(benchmark::State& state) {
  Driver d;
  auto relay = relay_side(d);
  std::shared_ptr<PipeEnd> bytes = peer_relay_pipe(relay);
  // The relay's side echoes every message.
  std::thread echoing([&d] {
    // From here until the join, `d` belongs to this thread. Errors arrive in `ec`, as an exception
    // leaving the thread would terminate the process.
    boost::system::error_code ec;
    for (;;) {
      d.buf.consume(d.buf.size());
      d.ws->read(d.buf, ec);
      if (ec) return;
      d.ws->binary(true);
      d.ws->write(d.buf.data(), ec);
      if (ec) return;
    }
  });
  const Bytes chunk(kMessage, 0x78);
  for (auto _ : state) {
    // The pipe and chunk are parameters, not captures, because the lambda object is gone before
    // the coroutine finishes. The pointer is copied into the coroutine's frame, and the reference
    // to `chunk` holds because done.get() waits in the same iteration.
    auto done = asio::co_spawn(
        runtime(),
        [](std::shared_ptr<PipeEnd> b, const Bytes& chunk) -> asio::awaitable<bool> {
          if (!co_await b->write_all(chunk)) co_return false;
          Bytes buf(kMessage);
          std::size_t got = 0;
          // A byte stream may return the echo in pieces, say 10000 bytes and then 6384, so reads
          // go on until 16384 have arrived. subspan keeps each read within the room left, and a
          // read of 0 counts as the stream's end and fails the round.
          while (got < kMessage) {
            auto n = co_await b->read_some(std::span(buf).subspan(got));
            if (!n || *n == 0) co_return false;
            got += *n;
          }
          co_return true;
        }(bytes, chunk),
        asio::use_future);
    if (!done.get()) std::abort();
  }
  // Must come before the join: the thread sits in a blocking read and returns once that read
  // fails.
  bytes->close();
  echoing.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_RelayPipeEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ----- first reply on a new link

struct Responder {
  // Both keys are made before serve() is started, because serve() takes copies of them at that
  // call.
  Responder() : acceptor(std::make_shared<tcp::acceptor>(runtime(), tcp::endpoint{kLoopback, 0})) {
    identity = *generate_keypair();
    ticket_key = ticket_key_new();
    asio::co_spawn(runtime(), serve(acceptor, identity, ticket_key), asio::detached);
  }
  ~Responder() {
    asio::post(acceptor->get_executor(), [a = acceptor] { a->close(); });
  }

  // Static and with its arguments by value: the copies live in the coroutine's frame, so a
  // connection still being answered doesn't depend on the Responder.
  static asio::awaitable<void> answer(std::shared_ptr<TcpStream> s, KeyPair identity, Key32 ticket_key) {
    ResponderKeys keys;
    keys.identity = identity;
    // The 1 matches the number that BM_FirstReplyTicketLink passes to ticket_issue, and the key is
    // the one that ticket was issued under.
    keys.ticket_check = [ticket_key](std::span<const std::uint8_t> t) {
      return ticket_check(ticket_key, t, 1, true);
    };
    // One accept call serves both benchmarks, which connect to the same port with either a ticket
    // or a paired handshake.
    auto hs = co_await accept_peer_handshake(*s, kLoopback, keys);
    if (!hs) co_return;
    PeerLink link = peer_link_start(s, std::move(hs->transport));
    // The request line is read but not looked at: whatever arrives gets the same fixed reply.
    auto line = co_await peer_read_line(*link);
    if (!line || !*line) co_return;
    const std::string reply = "{\"ok\":true,\"share\":true}\n";
    (void)co_await link->write_all(std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    link->shutdown_write();
  }

  static asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> acceptor, KeyPair identity, Key32 ticket_key) {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      socket.set_option(tcp::no_delay(true));
      asio::co_spawn(acceptor->get_executor(),
                     answer(std::make_shared<TcpStream>(std::move(socket)), identity, ticket_key),
                     asio::detached);
    }
  }

  std::shared_ptr<tcp::acceptor> acceptor;
  KeyPair identity;
  Key32 ticket_key{};
};

Responder& responder() {
  static Responder r;
  return r;
}

// Connects, runs `handshake` and asks {"ping":true}.
template <class Handshake>
asio::awaitable<bool> first_reply(uint16_t port, Handshake handshake) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect({kLoopback, port}, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return false;
  socket.set_option(tcp::no_delay(true));
  // The handshake is the one step that differs between the two benchmarks, so their ratio compares
  // handshakes with the same connect and request around them.
  auto link = co_await handshake(std::make_shared<TcpStream>(std::move(socket)));
  if (!link) co_return false;
  codec::Value ping = codec::Value::object();
  ping.set("ping", codec::Value(true));
  // The first star opens the handshake's result, which was checked above, and the second reaches
  // the link it holds.
  auto reply = co_await peer_send_request(**link, ping);
  (*link)->close();
  co_return reply.ok();
}

void BM_FirstReplyTicketLink(benchmark::State& state) {
  Responder& r = responder();
  // Issued once, outside the loop, so the timing covers presenting a ticket and not issuing it.
  // Every iteration presents this same ticket.
  const IssuedTicket issued = ticket_issue(r.ticket_key, 1);
  const uint16_t port = r.acceptor->local_endpoint().port();
  for (auto _ : state) {
    // Capturing `issued` by reference holds because get() below waits for the coroutine before the
    // iteration ends.
    auto handshake = [&issued](std::shared_ptr<ByteStream> s) {
      return peer_ticket_initiate(std::move(s), issued.ticket, issued.key);
    };
    if (!asio::co_spawn(runtime(), first_reply(port, handshake), asio::use_future).get()) std::abort();
  }
}
BENCHMARK(BM_FirstReplyTicketLink)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FirstReplyPairedLink(benchmark::State& state) {
  Responder& r = responder();
  // One key pair serves all iterations, so generating it is not part of the time.
  const KeyPair own = *generate_keypair();
  const Key32 theirs = r.identity.public_key;
  const uint16_t port = r.acceptor->local_endpoint().port();
  for (auto _ : state) {
    auto handshake = [&own, theirs](std::shared_ptr<ByteStream> s) {
      InitiateParams p;
      p.greeting = kGreetingPaired;
      p.identity = own;
      // This side must know the responder's public key beforehand; here it is read straight from
      // the Responder in the same process.
      p.responder_key = theirs;
      return peer_noise_initiate(std::move(s), p);
    };
    if (!asio::co_spawn(runtime(), first_reply(port, handshake), asio::use_future).get()) std::abort();
  }
}
BENCHMARK(BM_FirstReplyPairedLink)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.time_of("BM_BareWebSocketEcho");
  const double spliced = reporter.time_of("BM_PipeWsEcho"), piped = reporter.time_of("BM_RelayPipeEcho");
  const double ticket = reporter.time_of("BM_FirstReplyTicketLink");
  const double paired = reporter.time_of("BM_FirstReplyPairedLink");
  // Each ratio is printed when both its times are positive, which also keeps zero out of the
  // divisor. With 90 spliced and 60 bare it prints 1.500.
  if (spliced > 0 && bare > 0) std::printf("ratio pipe_ws / bare: %.3f\n", spliced / bare);
  if (piped > 0 && bare > 0) std::printf("ratio relay pipe / bare: %.3f\n", piped / bare);
  if (ticket > 0 && paired > 0) std::printf("ratio ticket / paired: %.3f\n", ticket / paired);
  benchmark::Shutdown();
}
