#include "wumbra/relay/stream_pipe.h"

#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/relay/relay_url.h"
#include "wumbra/relay/ws_splice.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace wumbra {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kSendLimit = std::chrono::seconds(30);
constexpr auto kCloseLimit = std::chrono::seconds(2);

// Counts a running stream task for the limit on them.
struct Running {
  explicit Running(HostContext& c) : context(c) { ++context.running; }
  ~Running() { --context.running; }
  HostContext& context;
};

void reject(const HostContext& context, HostQueue& queue, const std::string& stream_id,
            const std::string& service, std::string reason) {
  emit(context.events, RelayEventLevel::warning, reason,
       {{"stream_id", stream_id}, {"service", service}});
  queue.push(RejectMessage{stream_id, std::move(reason)});
}

// "host:port", with brackets around an IPv6 host.
bool split_address(const std::string& address, std::string& host, std::string& port) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return true;
}

asio::awaitable<RelayResult<std::shared_ptr<ByteStream>>> connect_tcp(const std::string& address,
                                                                      const NetLimits& limits) {
  std::string host, port;
  if (!split_address(address, host, port))
    co_return RelayError::of(RelayErrorKind::other,
                             mirvane::base::Error("invalid socket address syntax"));
  auto tcp = co_await tcp_connect(host, port, limits.connect, RelayErrorKind::other);
  if (!tcp) co_return std::move(tcp).error();
  std::shared_ptr<ByteStream> s = std::make_shared<TcpStream>(tcp->release_socket());
  co_return s;
}

asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> accept_stream(
    const HostContext& context, const std::string& stream_id) {
  std::string path = relay_accept_path(stream_id);
  auto ws = co_await relay_open_websocket(context.client, std::move(path));
  if (!ws)
    emit(context.events, RelayEventLevel::warning, "accept failed: " + ws.error().full(),
         {{"stream_id", stream_id}});
  co_return ws;
}

}  // namespace

std::string relay_accept_path(std::string_view stream_id) {
  return "v1/accept?stream_id=" + percent_encode_component(stream_id);
}

asio::awaitable<void> relay_stream_task(std::string stream_id, std::string service,
                                        std::string from_device_id, HostContextRef context,
                                        HostQueueRef queue) {
  Running running(*context);
  if (context->running > context->max_streams) {
    reject(*context, *queue, stream_id, service, "too many streams");
    co_return;
  }
  const HostedService* found = nullptr;
  for (const auto& s : context->services)
    if (s.name == service) {
      found = &s;
      break;
    }
  if (!found) {
    reject(*context, *queue, stream_id, service, "unknown service '" + service + "'");
    co_return;
  }
  // The local side first; a stream that cannot reach it is rejected.
  auto local_then_accept = [&](auto local, auto pipe) -> asio::awaitable<void> {
    if (!local) {
      reject(*context, *queue, stream_id, service,
             "local service unavailable: " + local.error().full());
      co_return;
    }
    auto relay = co_await accept_stream(*context, stream_id);
    if (!relay) {
      (*local)->close();
      co_return;
    }
    co_await pipe(std::move(*relay), std::move(*local));
  };
  if (const auto* tcp = std::get_if<TcpTarget>(&found->target)) {
    auto local = co_await connect_tcp(tcp->address, context->client->limits());
    co_await local_then_accept(std::move(local), pipe_tcp);
  } else if (const auto* ws = std::get_if<WsTarget>(&found->target)) {
    WsOpenOptions options;
    options.tls = context->client->tls();
    options.limits = context->client->limits();
    auto local = co_await open_websocket(ws->url, std::move(options));
    co_await local_then_accept(std::move(local), pipe_ws);
  } else if (const auto* in = std::get_if<InProcessTarget>(&found->target)) {
    auto relay = co_await accept_stream(*context, stream_id);
    if (!relay) co_return;
    auto [near, far] = make_pipe(co_await asio::this_coro::executor);
    in->accept(near, "relay:" + from_device_id);
    co_await pipe_tcp(std::move(*relay), far);
  } else {
    auto relay = co_await accept_stream(*context, stream_id);
    if (!relay) co_return;
    co_await pipe_echo(std::move(*relay));
  }
}

asio::awaitable<void> pipe_tcp(std::shared_ptr<RelayWebSocket> relay,
                               std::shared_ptr<ByteStream> local) {
  SpliceLimits limits;
  co_await ws_byte_splice(std::move(relay), std::move(local), limits);
}

namespace {

using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

asio::awaitable<void> forward(std::shared_ptr<RelayWebSocket> from, std::shared_ptr<RelayWebSocket> to,
                              std::shared_ptr<Signal> done) {
  for (;;) {
    auto m = co_await from->receive();
    if (!m || !*m || (*m)->kind == RelayMessageKind::close) break;
    auto st = co_await to->send_within((*m)->kind, std::move((*m)->payload), kSendLimit);
    if (!st) break;
  }
  done->try_send(boost::system::error_code{});
}

}  // namespace

asio::awaitable<void> pipe_ws(std::shared_ptr<RelayWebSocket> relay,
                              std::shared_ptr<RelayWebSocket> local) {
  auto ex = co_await asio::this_coro::executor;
  auto done = std::make_shared<Signal>(ex, 2);
  asio::co_spawn(ex, forward(relay, local, done), asio::detached);
  asio::co_spawn(ex, forward(local, relay, done), asio::detached);
  co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
  (void)co_await relay->send_close_within(kCloseLimit);
  (void)co_await local->send_close_within(kCloseLimit);
  relay->close();
  local->close();
}

asio::awaitable<void> pipe_echo(std::shared_ptr<RelayWebSocket> relay) {
  for (;;) {
    auto m = co_await relay->receive();
    if (!m || !*m || (*m)->kind == RelayMessageKind::close) {
      (void)co_await relay->send_close_within(kCloseLimit);
      break;
    }
    auto st = co_await relay->send_within((*m)->kind, std::move((*m)->payload), kSendLimit);
    if (!st) break;
  }
  relay->close();
}

}  // namespace wumbra
