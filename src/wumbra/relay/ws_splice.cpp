#include "wumbra/relay/ws_splice.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace wumbra {

namespace asio = boost::asio;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

struct Splice {
  Splice(asio::strand<asio::any_io_executor> s, std::shared_ptr<RelayWebSocket> w,
         std::shared_ptr<ByteStream> b, SpliceLimits l)
      : strand(s), ws(std::move(w)), bytes(std::move(b)), limits(l), done(s, 1), grace(s) {}
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<RelayWebSocket> ws;
  std::shared_ptr<ByteStream> bytes;
  SpliceLimits limits;
  Signal done;
  asio::steady_timer grace;
  bool to_relay_done = false;
  bool from_relay_done = false;
  bool finished = false;

  void finish() {
    if (finished) return;
    finished = true;
    grace.cancel();
    done.try_send(boost::system::error_code{});
  }
  void check() {
    if (to_relay_done && from_relay_done) finish();
    if (!limits.grace) return;
    if (to_relay_done) finish();
  }
};

asio::awaitable<void> to_relay(std::shared_ptr<Splice> s) {
  std::vector<std::uint8_t> buf(kSpliceChunk);
  for (;;) {
    auto n = co_await s->bytes->read_some(buf);
    if (!n || *n == 0) {
      (void)co_await s->ws->send_close_within(s->limits.close);
      break;
    }
    auto st = co_await s->ws->send_within(
        RelayMessageKind::binary, std::string(reinterpret_cast<const char*>(buf.data()), *n),
        s->limits.send);
    if (!st) break;
  }
  s->to_relay_done = true;
  s->check();
}

asio::awaitable<void> from_relay(std::shared_ptr<Splice> s) {
  for (;;) {
    auto m = co_await s->ws->receive();
    if (!m || !*m || (*m)->kind == RelayMessageKind::close) break;
    const std::string& p = (*m)->payload;
    auto st = co_await s->bytes->write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
    if (!st) break;
  }
  s->bytes->shutdown_write();
  s->from_relay_done = true;
  s->check();
  if (s->limits.grace && !s->finished) {
    s->grace.expires_after(*s->limits.grace);
    s->grace.async_wait([s](boost::system::error_code ec) {
      if (!ec) s->finish();
    });
  }
}

}  // namespace

asio::awaitable<void> ws_byte_splice(std::shared_ptr<RelayWebSocket> ws,
                                     std::shared_ptr<ByteStream> bytes, SpliceLimits limits) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto s = std::make_shared<Splice>(strand, std::move(ws), std::move(bytes), limits);
  asio::co_spawn(strand, to_relay(s), asio::detached);
  asio::co_spawn(strand, from_relay(s), asio::detached);
  co_await s->done.async_receive(asio::as_tuple(asio::use_awaitable));
  // Whatever is still waiting ends with the connections.
  asio::dispatch(strand, [s] {
    s->ws->close();
    s->bytes->close();
  });
}

}  // namespace wumbra
