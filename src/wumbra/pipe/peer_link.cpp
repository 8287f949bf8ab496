#include "wumbra/pipe/peer_link.h"

#include "base/runtime.h"
#include "wumbra/pipe/frame.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace wumbra {

namespace asio = boost::asio;

namespace {

// Everything the two directions share; both run on one strand, so the
// flags and the stream need no lock.
struct Pump {
  Pump(asio::strand<asio::any_io_executor> s, std::shared_ptr<ByteStream> st,
       std::shared_ptr<PipeEnd> e, Transport t, PumpLimits l)
      : strand(s), stream(std::move(st)), end(std::move(e)), transport(std::move(t)),
        limits(l), write_timer(s), grace_timer(s) {}

  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<ByteStream> stream;
  std::shared_ptr<PipeEnd> end;
  Transport transport;
  PumpLimits limits;
  asio::steady_timer write_timer;
  asio::steady_timer grace_timer;
  bool outbound_done = false;
  bool inbound_done = false;
  bool stopped = false;

  void stop() {
    if (stopped) return;
    stopped = true;
    write_timer.cancel();
    grace_timer.cancel();
    stream->close();
    end->close();
  }
};

asio::awaitable<void> outbound(std::shared_ptr<Pump> p) {
  std::uint64_t nonce = 0;
  Bytes plain(kMaxTransportPlaintext);
  Bytes message;
  for (;;) {
    auto n = co_await p->end->read_some(plain);
    if (!n || *n == 0) break;
    if (!p->transport.send.encrypt(nonce, std::span(plain.data(), *n), message)) break;
    ++nonce;
    p->write_timer.expires_after(p->limits.frame_write);
    p->write_timer.async_wait([p](boost::system::error_code ec) {
      if (!ec) p->stop();
    });
    auto st = co_await write_frame(*p->stream, message);
    p->write_timer.cancel();
    if (!st || p->stopped) break;
  }
  // Shutting down a socket's sending side does not wait.
  if (!p->stopped) p->stream->shutdown_write();
  p->outbound_done = true;
  p->stop();
}

asio::awaitable<void> inbound(std::shared_ptr<Pump> p) {
  std::uint64_t nonce = 0;
  Bytes plain;
  for (;;) {
    auto body = co_await read_frame(*p->stream);
    if (!body) break;
    if (!p->transport.receive.decrypt(nonce, *body, plain)) break;
    ++nonce;
    auto delivered = co_await p->end->write_all(plain);
    if (!delivered) break;
  }
  p->end->shutdown_write();
  p->inbound_done = true;
  if (p->outbound_done || p->stopped) {
    p->stop();
    co_return;
  }
  p->grace_timer.expires_after(p->limits.outbound_grace);
  p->grace_timer.async_wait([p](boost::system::error_code ec) {
    if (!ec) p->stop();
  });
}

}  // namespace

PeerLink peer_link_start(std::shared_ptr<ByteStream> stream, Transport transport,
                         PumpLimits limits) {
  auto strand = asio::make_strand(mirvane::base::agent_runtime().executor());
  auto [app, pump_end] = make_pipe(strand, limits.pipe_capacity);
  auto p = std::make_shared<Pump>(strand, std::move(stream), pump_end, std::move(transport), limits);
  asio::co_spawn(strand, outbound(p), asio::detached);
  asio::co_spawn(strand, inbound(p), asio::detached);
  return app;
}

}  // namespace wumbra
