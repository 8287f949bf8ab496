#include "core/links/browser_host/page_tunnel.h"

#include "base/codec/parse.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/browser_host/host_requests.h"
#include "core/links/browser_host/tunnel_socket.h"
#include "core/model/i18n/i18n.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <map>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr auto kHandshakeLimit = std::chrono::seconds(10);

struct PortForward {
  uint16_t local_port = 0;
  bool has_ipv6 = false;
  std::shared_ptr<ForwardState> state;
};

struct PortForwardRegistry {
  std::mutex mu;  // held only for one look-up or insert
  std::map<std::pair<ForwardDevice, uint16_t>, PortForward> forwards;
};

PortForwardRegistry& port_forward_registry() {
  static auto* r = new PortForwardRegistry;
  return *r;
}

struct Listeners {
  std::shared_ptr<tcp::acceptor> v4;
  std::shared_ptr<tcp::acceptor> v6;
  uint16_t port = 0;
};

boost::system::error_code listen_on(tcp::acceptor& a, const tcp::endpoint& ep) {
  boost::system::error_code ec;
  a.open(ep.protocol(), ec);
  if (!ec && ep.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    a.close(ignored);
  }
  return ec;
}

base::Result<Listeners> open_local_listeners(uint16_t remote_port) {
  auto ex = base::agent_runtime().executor();
  Listeners out;
  if (remote_port >= 1024) {
    auto v4 = std::make_shared<tcp::acceptor>(ex);
    if (!listen_on(*v4, tcp::endpoint(asio::ip::address_v4::loopback(), remote_port))) {
      auto v6 = std::make_shared<tcp::acceptor>(ex);
      auto ec6 = listen_on(*v6, tcp::endpoint(asio::ip::address_v6::loopback(), remote_port));
      if (!ec6) return Listeners{v4, v6, remote_port};
      if (ec6 != asio::error::address_in_use) return Listeners{v4, nullptr, remote_port};
    }
  }
  auto v4 = std::make_shared<tcp::acceptor>(ex);
  if (auto ec = listen_on(*v4, tcp::endpoint(asio::ip::address_v4::loopback(), 0)))
    return base::Error(ec.message()).context("bind local port-forward listener");
  boost::system::error_code ec;
  const uint16_t port = v4->local_endpoint(ec).port();
  if (ec) return base::Error(ec.message());
  auto v6 = std::make_shared<tcp::acceptor>(ex);
  if (listen_on(*v6, tcp::endpoint(asio::ip::address_v6::loopback(), port))) v6.reset();
  return Listeners{v4, v6, port};
}

std::optional<ForwardedPage> forwarded_page(const LoopbackWebUrl& page, uint16_t remote, uint16_t local, bool v6) {
  ForwardedPage out;
  out.browser_url = forwarded_page_url(page, local, v6);
  out.remote_port = remote;
  out.local_port = local;
  return out;
}

std::string tunnel_request(uint16_t port) { return fmt::format(R"({{"op":"tunnel","port":{}}})", port); }

// Runs the tunnel over `link` until it ends; the handle turns dead then.
asio::awaitable<void> tunnel_connection_task(std::shared_ptr<ServiceLink> link, TunnelQueueRef outgoing,
                                             StreamMapRef streams) {
  co_await tunnel_link_run(link->ws, std::move(outgoing), std::move(streams), 0);
}

// A forwarded page's connections carry the page's own traffic: there is no
// token to wait for, so each counts as authenticated at once and only the
// cap on open connections applies.
asio::awaitable<void> forward_admitted(tcp::socket s, std::shared_ptr<base::net::Ticket> ticket,
                                       std::shared_ptr<ForwardState> state) {
  ticket->authenticated();
  co_await forward_connection(std::move(s), std::move(state));
}

asio::awaitable<void> forward_accept_loop(std::shared_ptr<tcp::acceptor> listener, std::shared_ptr<ForwardState> state) {
  base::net::set_close_on_exec(listener->native_handle());
  base::net::ConnectionHandler handler = [state](tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
    return forward_admitted(std::move(s), std::move(t), state);
  };
  co_await loopback_accept_loop(std::move(listener), "page forward listener", 256, std::move(handler));
}

}  // namespace

ForwardState::ForwardState(ForwardDevice d, uint16_t port)
    : device(std::move(d)), tunnel_lock(base::agent_runtime().executor()), remote_port(port) {}

std::shared_ptr<ForwardState> forward_state_new(ForwardDevice device, uint16_t remote_port) {
  return std::make_shared<ForwardState>(std::move(device), remote_port);
}

std::string forwarded_page_url(const LoopbackWebUrl& page, uint16_t local_port, bool has_ipv6) {
  base::WebUrl url = page.url;
  if (page.kind == LoopbackHostKind::Localhost || page.kind == LoopbackHostKind::OtherLoopback)
    url.set_hostname(has_ipv6 ? "localhost" : "127.0.0.1");
  url.set_port(local_port);
  return url.href();
}

void spawn_forward_accept_loop(std::shared_ptr<tcp::acceptor> listener, std::shared_ptr<ForwardState> state) {
  auto ex = listener->get_executor();
  asio::co_spawn(ex, forward_accept_loop(std::move(listener), std::move(state)), asio::detached);
}

asio::awaitable<base::Result<std::shared_ptr<TunnelHandle>>> ensure_tunnel(std::shared_ptr<ForwardState> state) {
  auto guard = co_await state->tunnel_lock.lock();
  if (state->tunnel && state->tunnel->live()) co_return state->tunnel;
  std::string name = "mirvane.browser";
  ForwardDevice device = state->device;
  auto opened = co_await local_service_connect(std::move(name), std::move(device));
  if (!opened.ok()) co_return std::move(opened).error();
  auto link = std::make_shared<ServiceLink>(std::move(*opened));
  // The link's strand runs everything that touches its WebSocket.
  co_await asio::post(link->ex, asio::use_awaitable);
  std::string request = tunnel_request(state->remote_port);
  link->ws.text(true);
  auto [wec, wn] = co_await link->ws.async_write(asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  if (wec) co_return base::Error(wec.message()).context("send tunnel open request");
  beast::flat_buffer buf;
  auto& tcp_layer = beast::get_lowest_layer(link->ws);
  tcp_layer.expires_after(kHandshakeLimit);
  auto [rec, rn] = co_await link->ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
  if (rec == beast::error::timeout) co_return base::Error("remote port forward timed out");
  if (rec == beast::websocket::error::closed || rec == asio::error::eof)
    co_return base::Error("remote tunnel closed during handshake");
  if (rec) co_return base::Error(rec.message());
  tcp_layer.expires_never();
  if (!link->ws.got_text()) co_return base::Error("remote tunnel closed during handshake");
  auto replied = tunnel_handshake_reply(beast::buffers_to_string(buf.data()));
  if (!replied.ok()) co_return std::move(replied).error();
  auto handle = std::make_shared<TunnelHandle>();
  handle->outgoing = tunnel_queue_new(link->ex);
  handle->streams = std::make_shared<StreamMap>();
  asio::co_spawn(link->ex, tunnel_connection_task(link, handle->outgoing, handle->streams), asio::detached);
  state->tunnel = handle;
  co_return handle;
}

asio::awaitable<void> forward_connection(tcp::socket connection, std::shared_ptr<ForwardState> state) {
  auto tunnel = co_await ensure_tunnel(state);
  if (!tunnel.ok()) co_return;
  auto handle = *tunnel;
  uint32_t id = handle->next_id.fetch_add(1);
  if (id == 0) id = handle->next_id.fetch_add(1);
  auto inbox = std::make_shared<StreamInbox>(co_await asio::this_coro::executor);
  // The far end refuses streams beyond its bound with a close frame; this
  // end keeps to the same bound.
  if (!handle->streams->insert(id, inbox)) co_return;
  std::string open = tunnel_frame_encode(id, TunnelKind::open);
  boost::system::error_code none;
  auto [sec] = co_await handle->outgoing->async_send(none, std::move(open), asio::as_tuple(asio::use_awaitable));
  if (sec) {
    handle->streams->remove_own(id, inbox.get());
    co_return;
  }
  co_await tunnel_stream_pipe(std::move(connection), id, handle->outgoing, handle->streams, std::move(inbox));
}

asio::awaitable<base::Result<std::optional<ForwardedPage>>> forward_remote_page(ForwardDevice device,
                                                                             std::string address) {
  auto page = parse_loopback_web_url(address);
  if (!page) co_return std::optional<ForwardedPage>();
  const uint16_t port = page->port;
  std::optional<PortForward> known;
  {
    auto& reg = port_forward_registry();
    std::lock_guard lock(reg.mu);
    const auto key = std::make_pair(device, port);
    auto it = reg.forwards.find(key);
    if (it != reg.forwards.end()) known = it->second;
  }
  if (known) {
    auto t = co_await ensure_tunnel(known->state);
    if (!t.ok()) co_return std::move(t).error();
    co_return forwarded_page(*page, port, known->local_port, known->has_ipv6);
  }
  auto state = forward_state_new(device, port);
  auto t = co_await ensure_tunnel(state);
  if (!t.ok()) co_return std::move(t).error();
  auto listeners = open_local_listeners(port);
  if (!listeners.ok()) co_return std::move(listeners).error();
  spawn_forward_accept_loop(listeners->v4, state);
  if (listeners->v6) spawn_forward_accept_loop(listeners->v6, state);
  PortForward entry;
  entry.local_port = listeners->port;
  entry.has_ipv6 = listeners->v6 != nullptr;
  entry.state = state;
  {
    auto& reg = port_forward_registry();
    std::lock_guard lock(reg.mu);
    const auto key = std::make_pair(device, port);
    reg.forwards[key] = entry;
  }
  co_return forwarded_page(*page, port, entry.local_port, entry.has_ipv6);
}

}  // namespace mirvane::core
