#include "base/net/asio_names.h"
#include "core/links/browser_host/tunnel_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <vector>

namespace mirvane::core {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<StreamInbox::Sent> StreamInbox::send(StreamMessage m, std::chrono::steady_clock::duration limit) {
  boost::system::error_code none;
  // With room at once no timer is needed; a refused try leaves `m` as it was.
  if (ch_.try_send(none, std::move(m))) co_return Sent::sent;
  if (!ch_.is_open()) co_return Sent::closed;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto r = co_await (ch_.async_send(none, std::move(m), asio::as_tuple(asio::use_awaitable)) ||
                     timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() == 1) co_return Sent::timed_out;
  auto [ec] = std::get<0>(r);
  co_return ec ? Sent::closed : Sent::sent;
}

bool StreamInbox::try_send(StreamMessage m) {
  boost::system::error_code none;
  return ch_.try_send(none, std::move(m));
}

asio::awaitable<std::optional<StreamMessage>> StreamInbox::receive() {
  if (finished_.load() && !ch_.ready()) co_return std::nullopt;
  auto [ec, m] = co_await ch_.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  co_return std::move(m);
}

void StreamInbox::finish() {
  finished_.store(true);
  // With messages still queued the receiver drains them first and then
  // sees the flag; a receiver waiting on an empty inbox is woken here.
  if (!ch_.ready()) ch_.close();
}

void StreamInbox::abandon() {
  finished_.store(true);
  ch_.cancel();
  ch_.close();
}

void tunnel_offer_close(TunnelQueue& q, uint32_t id) {
  boost::system::error_code none;
  (void)q.try_send(none, tunnel_frame_encode(id, TunnelKind::close));
}

bool StreamMap::insert(uint32_t id, StreamInboxRef inbox) {
  StreamInboxRef replaced;
  {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end()) {
      if (streams_.size() >= kTunnelMaxStreams) return false;
      streams_.emplace(id, std::move(inbox));
    } else {
      replaced = std::exchange(it->second, std::move(inbox));
    }
  }
  if (replaced) replaced->finish();
  return true;
}

StreamInboxRef StreamMap::find(uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

StreamInboxRef StreamMap::take(uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return nullptr;
  auto out = std::move(it->second);
  streams_.erase(it);
  return out;
}

void StreamMap::remove_own(uint32_t id, const StreamInbox* own) {
  StreamInboxRef gone;
  {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end() || it->second.get() != own) return;
    gone = std::move(it->second);
    streams_.erase(it);
  }
  gone->finish();
}

void StreamMap::clear() {
  std::unordered_map<uint32_t, StreamInboxRef> all;
  {
    std::lock_guard lock(mu_);
    all.swap(streams_);
  }
  for (auto& [id, inbox] : all) inbox->finish();
}

std::size_t StreamMap::size() {
  std::lock_guard lock(mu_);
  return streams_.size();
}

namespace {

// The pipe's socket and the shutdown signal both directions watch.
struct PipeState {
  PipeState(tcp::socket s, const asio::any_io_executor& ex)
      : socket(std::move(s)), signal(ex, asio::steady_timer::time_point::max()) {}
  void shut() {
    shutdown = true;
    signal.cancel();
  }
  tcp::socket socket;
  asio::steady_timer signal;
  bool shutdown = false;
};

asio::awaitable<void> pipe_outbound(std::shared_ptr<PipeState> st, uint32_t id, TunnelQueueRef out) {
  std::vector<char> buf(kTunnelReadSize);
  boost::system::error_code none;
  for (;;) {
    if (st->shutdown) co_return;
    auto r = co_await (st->socket.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable)) ||
                       st->signal.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (r.index() == 1) co_return;
    auto [ec, n] = std::get<0>(r);
    if (n > 0) {
      std::string frame = tunnel_frame_encode(id, TunnelKind::data, std::string_view(buf.data(), n));
      boost::system::error_code sec;
      if (!out->try_send(none, std::move(frame))) {
        auto [waited] = co_await out->async_send(none, std::move(frame), asio::as_tuple(asio::use_awaitable));
        sec = waited;
      }
      if (sec) {
        st->shut();
        co_return;
      }
    }
    if (ec == asio::error::eof) {
      std::string frame = tunnel_frame_encode(id, TunnelKind::end);
      co_await out->async_send(none, std::move(frame), asio::as_tuple(asio::use_awaitable));
      co_return;
    }
    if (ec) {
      tunnel_offer_close(*out, id);
      st->shut();
      co_return;
    }
  }
}

asio::awaitable<void> pipe_inbound(std::shared_ptr<PipeState> st, uint32_t id, TunnelQueueRef out,
                                   StreamInboxRef inbox) {
  for (;;) {
    if (st->shutdown) co_return;
    auto r = co_await (inbox->receive() || st->signal.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (r.index() == 1) co_return;
    auto m = std::move(std::get<0>(r));
    if (!m || m->kind == StreamMessage::Kind::close) {
      st->shut();
      co_return;
    }
    if (m->kind == StreamMessage::Kind::end) {
      boost::system::error_code ignored;
      st->socket.shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    auto [wec, wn] = co_await asio::async_write(st->socket, asio::buffer(m->bytes), asio::as_tuple(asio::use_awaitable));
    if (wec) {
      tunnel_offer_close(*out, id);
      st->shut();
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> tunnel_stream_pipe(tcp::socket socket, uint32_t id, TunnelQueueRef outgoing,
                                         StreamMapRef streams, StreamInboxRef inbox) {
  auto st = std::make_shared<PipeState>(std::move(socket), co_await asio::this_coro::executor);
  boost::system::error_code ignored;
  st->socket.set_option(tcp::no_delay(true), ignored);
  co_await (pipe_outbound(st, id, outgoing) && pipe_inbound(st, id, outgoing, inbox));
  streams->remove_own(id, inbox.get());
  inbox->abandon();
  st->socket.close(ignored);
}

asio::awaitable<void> tunnel_deliver_frame(const TunnelFrame& frame, TunnelQueue& outgoing, StreamMap& streams) {
  const uint32_t id = frame.stream_id;
  switch (frame.kind) {
    case static_cast<uint8_t>(TunnelKind::data): {
      auto inbox = streams.find(id);
      if (!inbox) co_return;
      StreamMessage m(StreamMessage::Kind::data, std::string(frame.payload));
      auto sent = co_await inbox->send(std::move(m), kTunnelQueueLimit);
      if (sent == StreamInbox::Sent::timed_out) {
        streams.remove_own(id, inbox.get());
        tunnel_offer_close(outgoing, id);
      }
      co_return;
    }
    case static_cast<uint8_t>(TunnelKind::end): {
      auto inbox = streams.find(id);
      if (!inbox) co_return;
      StreamMessage m(StreamMessage::Kind::end);
      co_await inbox->send(std::move(m), kTunnelQueueLimit);
      co_return;
    }
    case static_cast<uint8_t>(TunnelKind::close): {
      auto inbox = streams.take(id);
      if (!inbox) co_return;
      (void)inbox->try_send(StreamMessage(StreamMessage::Kind::close));
      inbox->finish();
      co_return;
    }
    default:
      co_return;
  }
}

}  // namespace mirvane::core
