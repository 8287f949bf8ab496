#include "wumbra/pipe/peer_link.h"

#include "base/runtime.h"
#include "wumbra/pipe/frame.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cstring>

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

constexpr std::size_t kSealedFrame = 2 + kMaxTransportPlaintext + kTagLen;
constexpr std::size_t kLargestFrame = 2 + kMaxFrameBody;

// The frames sealed from one read of the application's bytes and sent with
// one write: as many as its pipe holds, up to 16 (a small pipe, for a link
// not yet trusted, keeps the pump's buffers small too).
std::size_t frames_per_write(const PumpLimits& l) {
  return std::clamp<std::size_t>(l.pipe_capacity / kMaxTransportPlaintext, 1, 16);
}

// A buffer whose pages are only taken as they are written.
struct Buffer {
  explicit Buffer(std::size_t n) : bytes(new std::uint8_t[n]), size(n) {}
  std::uint8_t* data() { return bytes.get(); }
  std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

asio::awaitable<void> outbound(std::shared_ptr<Pump> p) {
  std::uint64_t nonce = 0;
  AeadContext aead;
  const std::size_t frames = frames_per_write(p->limits);
  Buffer plain(frames * kMaxTransportPlaintext);
  Buffer wire(frames * kSealedFrame);
  for (;;) {
    auto n = co_await p->end->read_some(std::span(plain.data(), plain.size));
    if (!n || *n == 0) break;
    // Each frame: its 2-byte length, then the message sealed in place.
    std::size_t at = 0;
    bool sealed = true;
    for (std::size_t done = 0; done < *n; done += kMaxTransportPlaintext) {
      const std::size_t len = std::min(kMaxTransportPlaintext, *n - done);
      const std::size_t body = len + kTagLen;
      wire[at] = static_cast<std::uint8_t>(body >> 8);
      wire[at + 1] = static_cast<std::uint8_t>(body & 0xff);
      if (!p->transport.send.encrypt(aead, nonce, std::span(plain.data() + done, len),
                                     std::span(wire.data() + at + 2, body))) {
        sealed = false;
        break;
      }
      ++nonce;
      at += 2 + body;
    }
    if (at > 0) {
      p->write_timer.expires_after(p->limits.frame_write);
      p->write_timer.async_wait([p](boost::system::error_code ec) {
        if (!ec) p->stop();
      });
      auto st = co_await p->stream->write_all(std::span(wire.data(), at));
      p->write_timer.cancel();
      if (!st || p->stopped) break;
    }
    if (!sealed) break;
  }
  // Shutting down a socket's sending side does not wait.
  if (!p->stopped) p->stream->shutdown_write();
  p->outbound_done = true;
  p->stop();
}

asio::awaitable<void> inbound(std::shared_ptr<Pump> p) {
  std::uint64_t nonce = 0;
  AeadContext aead;
  // Received bytes not yet opened are in[begin, end): whole frames are
  // opened as they arrive, the frames of one read delivered with one write.
  Buffer in(kLargestFrame + frames_per_write(p->limits) * kSealedFrame);
  Buffer plain(in.size);
  std::size_t begin = 0, end = 0;
  for (bool good = true; good;) {
    if (in.size - end < kLargestFrame) {
      // The start of a frame moves to the front to leave room for the rest.
      std::memmove(in.data(), in.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    auto n = co_await p->stream->read_some(std::span(in.data() + end, in.size - end));
    if (!n || *n == 0) break;
    end += *n;
    std::size_t opened = 0;
    while (end - begin >= 2) {
      const std::size_t body = static_cast<std::size_t>(in[begin]) << 8 | in[begin + 1];
      if (end - begin < 2 + body) break;
      if (body < kTagLen ||
          !p->transport.receive.decrypt(aead, nonce, std::span(in.data() + begin + 2, body),
                                        std::span(plain.data() + opened, body - kTagLen))) {
        good = false;
        break;
      }
      ++nonce;
      opened += body - kTagLen;
      begin += 2 + body;
    }
    if (begin == end) begin = end = 0;
    if (opened > 0 && !co_await p->end->write_all(std::span(plain.data(), opened))) break;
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
