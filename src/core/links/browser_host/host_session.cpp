#include "core/links/browser_host/host_session.h"

#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "core/links/browser_host/browser_targets.h"
#include "core/links/browser_host/discovery.h"
#include "core/links/browser_host/headless_browser.h"
#include "core/links/browser_host/own_ports.h"
#include "core/links/browser_host/tunnel_socket.h"
#include "core/model/i18n/i18n.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>


namespace mirvane::core {

namespace codec = base::codec;
using codec::Value;

namespace {

Value event_tunnel_ready(uint16_t port) {
  Value o = Value::object();
  o.set("event", Value("tunnel_ready"));
  o.set("port", Value(uint64_t{port}));
  return o;
}

asio::awaitable<void> send_event(HostWebSocket& ws, Value ev) { co_await viewer_send_json(ws, ev); }

asio::awaitable<void> open_flow(HostWebSocket& ws, Value request) {
  OpenParams params = open_params_from(request);
  if (params.url && !viewer_url_allowed(*params.url)) {
    Value ev = host_error_event(viewer_url_refused());
    co_await send_event(ws, std::move(ev));
    co_return;
  }
  std::vector<uint16_t> ports = co_await local_dev_server_ports_async();
  auto browser = co_await ensure_headless_browser();
  if (!browser.ok()) {
    Value ev = host_ports_event(ports);
    co_await viewer_send_json(ws, ev);
    Value err = host_error_event(browser.error().full());
    co_await send_event(ws, std::move(err));
    co_return;
  }
  auto ua = co_await headless_user_agent_override(*browser);
  auto target = co_await browser_new_page(*browser);
  if (!target.ok()) {
    Value ev = host_error_event(target.error().full());
    co_await send_event(ws, std::move(ev));
    co_return;
  }
  auto ran = co_await cdp_page_session(ws, *browser, *target, std::move(ua), std::move(params), std::move(ports));
  if (!ran.ok()) {
    Value ev = host_error_event(ran.error().full());
    co_await send_event(ws, std::move(ev));
  }
  std::string target_id = *target;
  co_await browser_close_target(*browser, std::move(target_id));
}

asio::awaitable<void> tunnel_flow(HostWebSocket& ws, uint16_t port) {
  if (port == 0) {
    Value ev = host_error_event("invalid tunnel port");
    co_await send_event(ws, std::move(ev));
    co_return;
  }
  // The service's own listeners and the headless browser are not a
  // development server: another device gets no way in to them.
  if (co_await is_own_listening_port(port)) {
    Value ev = host_error_event(i18n_translate_owned("this port belongs to Mirvane itself and cannot be tunnelled"));
    co_await send_event(ws, std::move(ev));
    co_return;
  }
  Value ready = event_tunnel_ready(port);
  auto sent = co_await viewer_send_json(ws, ready);
  if (!sent.ok()) co_return;
  co_await tunnel_socket_serve(ws, port);
}

}  // namespace

asio::awaitable<void> tunnel_stream_task(StreamInboxRef inbox, StreamMapRef streams, TunnelQueueRef outgoing,
                                         uint32_t id, uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  // Checked again for each stream: the port may have changed hands since
  // the tunnel opened.
  if (co_await is_own_listening_port(port)) {
    streams->remove_own(id, inbox.get());
    inbox->abandon();
    tunnel_offer_close(*outgoing, id);
    co_return;
  }
  tcp::socket socket(ex);
  auto [ec] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                            asio::as_tuple(asio::use_awaitable));
  if (ec) {
    tcp::socket six(ex);
    auto [ec6] = co_await six.async_connect(tcp::endpoint(asio::ip::address_v6::loopback(), port),
                                            asio::as_tuple(asio::use_awaitable));
    if (ec6) {
      streams->remove_own(id, inbox.get());
      inbox->abandon();
      tunnel_offer_close(*outgoing, id);
      co_return;
    }
    socket = std::move(six);
  }
  co_await tunnel_stream_pipe(std::move(socket), id, std::move(outgoing), std::move(streams), std::move(inbox));
}

asio::awaitable<void> browser_host_session(HostWebSocket ws, std::chrono::milliseconds first_message_limit) {
  auto& tcp_layer = beast::get_lowest_layer(ws);
  beast::flat_buffer buf;
  tcp_layer.expires_after(first_message_limit);
  auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  tcp_layer.expires_never();
  if (!ws.got_text()) co_return;
  auto parsed = codec::parse(beast::buffers_to_string(buf.data()));
  Value request;
  if (parsed.ok()) request = std::move(*parsed);
  const Value* op = request.is_object() ? request.find("op") : nullptr;
  std::string kind;
  if (op && op->is_string()) kind = op->as_string();
  if (kind == "open") {
    co_await open_flow(ws, std::move(request));
  } else if (kind == "tunnel") {
    co_await tunnel_flow(ws, tunnel_request_port(request));
  } else {
    Value ev = host_error_event("expected open request");
    co_await send_event(ws, std::move(ev));
  }
}

}  // namespace mirvane::core
