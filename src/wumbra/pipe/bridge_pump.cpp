#include "wumbra/pipe/bridge_pump.h"

#include "base/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <deque>

namespace wumbra {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

struct Bridge {
  Bridge(asio::strand<asio::any_io_executor> s, std::shared_ptr<MessageSocket> l,
         std::shared_ptr<MessageSocket> loc, BridgeLimits lim)
      : strand(s), link(std::move(l)), local(std::move(loc)), limits(lim), ready(s, 1), space(s, 1),
        done(s, 1), ticker(s), write_timer(s), local_timer(s) {}

  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<MessageSocket> link, local;
  BridgeLimits limits;
  // Everything below is touched on the strand only, but `ended_by`.
  std::deque<WsMessage> queue;
  std::size_t queued_bytes = 0;
  bool ended = false;
  std::atomic<int> ended_by{0};
  Clock::time_point last_arrival = Clock::now();
  Signal ready, space, done;
  asio::steady_timer ticker, write_timer, local_timer;

  bool full(std::size_t more) const {
    return !queue.empty() && queued_bytes + more > limits.queue_bytes;
  }
  void push(WsMessage m) {
    queued_bytes += m.payload.size();
    queue.push_back(std::move(m));
    ready.try_send(boost::system::error_code{});
  }
  void end(BridgeEnded which) {
    if (ended) return;
    ended = true;
    ended_by = static_cast<int>(which);
    ticker.cancel();
    write_timer.cancel();
    local_timer.cancel();
    ready.try_send(boost::system::error_code{});
    space.try_send(boost::system::error_code{});
    done.try_send(boost::system::error_code{});
  }
};

// A send bounded by the limit: on expiry the branch ends as if it failed.
asio::awaitable<bool> bounded_send(std::shared_ptr<Bridge> b, MessageSocket& to,
                                   asio::steady_timer& timer, WsMessage m, BridgeEnded branch) {
  timer.expires_after(b->limits.send);
  timer.async_wait([b, branch](boost::system::error_code ec) {
    if (!ec) b->end(branch);
  });
  auto st = co_await to.send(std::move(m));
  timer.cancel();
  co_return st.ok() && !b->ended;
}

asio::awaitable<void> writer(std::shared_ptr<Bridge> b) {
  while (!b->ended) {
    if (b->queue.empty()) {
      co_await b->ready.async_receive(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    WsMessage m = std::move(b->queue.front());
    b->queue.pop_front();
    b->queued_bytes -= m.payload.size();
    b->space.try_send(boost::system::error_code{});
    const bool sent =
        co_await bounded_send(b, *b->link, b->write_timer, std::move(m), BridgeEnded::writer);
    if (!sent) break;
  }
  b->end(BridgeEnded::writer);
}

asio::awaitable<void> from_local(std::shared_ptr<Bridge> b) {
  while (!b->ended) {
    auto m = co_await b->local->receive();
    if (b->ended || !m || !*m || (*m)->kind == WsKind::close) break;
    if ((*m)->kind != WsKind::text && (*m)->kind != WsKind::binary) continue;
    while (!b->ended && b->full((*m)->payload.size()))
      co_await b->space.async_receive(asio::as_tuple(asio::use_awaitable));
    if (b->ended) break;
    b->push(std::move(**m));
  }
  b->end(BridgeEnded::local);
}

asio::awaitable<void> keep_alive(std::shared_ptr<Bridge> b) {
  // The first tick is at once.
  for (;;) {
    if (b->ended) co_return;
    if (Clock::now() - b->last_arrival >= b->limits.idle) break;
    if (!b->full(0)) b->push(WsMessage{WsKind::ping, {}});
    b->ticker.expires_after(b->limits.ping_period);
    auto [ec] = co_await b->ticker.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
  b->end(BridgeEnded::device);
}

asio::awaitable<void> from_device(std::shared_ptr<Bridge> b) {
  while (!b->ended) {
    auto m = co_await b->link->receive();
    if (b->ended || !m || !*m) break;
    b->last_arrival = Clock::now();
    WsMessage& msg = **m;
    if (msg.kind == WsKind::close) break;
    if (msg.kind == WsKind::ping) {
      b->push(WsMessage{WsKind::pong, std::move(msg.payload)});
    } else if (msg.kind == WsKind::text || msg.kind == WsKind::binary) {
      const bool sent =
          co_await bounded_send(b, *b->local, b->local_timer, std::move(msg), BridgeEnded::device);
      if (!sent) break;
    }
  }
  b->end(BridgeEnded::device);
}

}  // namespace

asio::awaitable<BridgeEnded> peer_service_bridge_pump(std::shared_ptr<MessageSocket> link,
                                                      std::shared_ptr<MessageSocket> local,
                                                      BridgeLimits limits) {
  auto strand = asio::make_strand(mirvane::base::agent_runtime().executor());
  auto b = std::make_shared<Bridge>(strand, std::move(link), std::move(local), limits);
  b->link->on_control_frame([weak = std::weak_ptr<Bridge>(b)] {
    auto alive = weak.lock();
    if (!alive) return;
    asio::post(alive->strand, [alive] { alive->last_arrival = Clock::now(); });
  });
  asio::co_spawn(strand, writer(b), asio::detached);
  asio::co_spawn(strand, from_local(b), asio::detached);
  asio::co_spawn(strand, from_device(b), asio::detached);
  asio::co_spawn(strand, keep_alive(b), asio::detached);
  co_await b->done.async_receive(asio::as_tuple(asio::use_awaitable));
  co_return static_cast<BridgeEnded>(b->ended_by.load());
}

}  // namespace wumbra
