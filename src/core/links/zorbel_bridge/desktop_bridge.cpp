#include "core/links/zorbel_bridge/desktop_bridge.h"

#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <utility>

namespace mirvane::core {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Ws = websocket::stream<beast::tcp_stream>;

bool is_app_service(std::string_view name) {
  return name == kZorbelService || name == "mirvane" || name == "mirvane.pty" || name == "mirvane.browser";
}

// The server side of the upgrade on one accepted connection, within
// `limit`: the desktop's connection, or none when it asked for another
// path (answered 403), was no upgrade, or took too long.
asio::awaitable<std::unique_ptr<Ws>> accept_desktop(tcp::socket socket, const std::string& path,
                                                  Clock::duration limit) {
  beast::tcp_stream stream(std::move(socket));
  base::net::AdmissionLimits opening = loopback_limits(1);
  opening.deadline = limit;
  http::request<http::string_body> req;
  if (co_await read_opening_request(stream, req, opening)) co_return nullptr;
  std::string_view target(req.target().data(), req.target().size());
  std::string_view asked = target.substr(0, target.find('?'));
  if (asked.empty()) asked = "/";
  if (asked != path) {
    http::response<http::empty_body> res{http::status::forbidden, req.version()};
    res.keep_alive(false);
    res.prepare_payload();
    co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
    co_return nullptr;
  }
  if (!websocket::is_upgrade(req)) co_return nullptr;
  auto ws = std::make_unique<Ws>(std::move(stream));
  auto [aec] = co_await ws->async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (aec) co_return nullptr;
  beast::get_lowest_layer(*ws).expires_never();
  co_return ws;
}

// The pings and pongs read from one side, waiting to be written to the
// other. Each side's WebSocket layer answers a ping itself as well, so the
// sender gets a second, unsolicited pong, which the protocol allows.
struct Controls {
  explicit Controls(const asio::any_io_executor& ex) : wake(ex) {
    wake.expires_at(asio::steady_timer::time_point::max());
  }
  // Control frames are small; a peer that floods them loses the excess
  // rather than growing this.
  static constexpr std::size_t kMaxWaiting = 16;
  std::deque<std::pair<websocket::frame_type, websocket::ping_data>> waiting;
  asio::steady_timer wake;
  bool ended = false;
};

asio::awaitable<void> write_controls(Ws& to, Controls& controls) {
  while (!controls.ended) {
    if (controls.waiting.empty()) {
      (void)co_await controls.wake.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    auto [kind, payload] = std::move(controls.waiting.front());
    controls.waiting.pop_front();
    auto [ec] = kind == websocket::frame_type::ping
                    ? co_await to.async_ping(payload, asio::as_tuple(asio::use_awaitable))
                    : co_await to.async_pong(payload, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
}

// One direction: every message of `from` goes to `to` as it came, its
// pings and pongs too; a close of `from` closes `to`. Ending closes both
// connections, which ends the other direction too.
asio::awaitable<void> forward_messages(Ws& from, Ws& to, Controls& controls) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [ec, n] = co_await from.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == websocket::error::closed)
        co_await to.async_close(from.reason(), asio::as_tuple(asio::use_awaitable));
      break;
    }
    to.binary(from.got_binary());
    auto [wec, wn] = co_await to.async_write(buffer.data(), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
  }
  controls.ended = true;
  controls.wake.cancel();
  boost::system::error_code ignored;
  beast::get_lowest_layer(from).socket().close(ignored);
  beast::get_lowest_layer(to).socket().close(ignored);
}

asio::awaitable<void> forward(Ws& from, Ws& to) {
  Controls controls(to.get_executor());
  from.control_callback([&controls](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close || controls.ended) return;
    if (controls.waiting.size() >= Controls::kMaxWaiting) return;
    controls.waiting.emplace_back(kind, websocket::ping_data(payload.data(), payload.size()));
    controls.wake.cancel();
  });
  co_await (forward_messages(from, to, controls) && write_controls(to, controls));
  from.control_callback();
}

// The one desktop connection the bridge waits for; everything of it runs
// on the link's strand.
struct Awaited {
  explicit Awaited(const asio::any_io_executor& ex) : done(ex) {}
  std::shared_ptr<tcp::acceptor> listener;
  std::unique_ptr<Ws> desktop;
  asio::steady_timer done;
  Clock::time_point window_end;
};

asio::awaitable<void> try_desktop(tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket,
                                  std::shared_ptr<Awaited> awaited, std::string path) {
  const auto limit = std::min<Clock::duration>(agent_bridge_timers().bridge_handshake_limit,
                                               awaited->window_end - Clock::now());
  auto ws = co_await accept_desktop(std::move(socket), path, limit);
  if (!ws || awaited->desktop || !ticket->authenticated()) co_return;
  awaited->desktop = std::move(ws);
  boost::system::error_code ignored;
  awaited->listener->close(ignored);
  awaited->done.cancel();
}

}  // namespace

asio::awaitable<void> desktop_device_bridge(tcp::acceptor listener, std::string path, ServiceLink link) {
  const auto timers = agent_bridge_timers();
  auto awaited = std::make_shared<Awaited>(link.ex);
  awaited->window_end = Clock::now() + timers.bridge_accept_window;
  awaited->listener = std::make_shared<tcp::acceptor>(std::move(listener));
  base::net::set_close_on_exec(awaited->listener->native_handle());
  // Connections are served side by side, so a silent one cannot hold the
  // desktop back; they all share the link's strand.
  base::net::AdmissionLimits limits = loopback_limits(16);
  limits.max_pending = 8;
  limits.drop_from = 4;
  limits.deadline = timers.bridge_handshake_limit;
  base::net::AcceptOptions options;
  options.name = "device bridge";
  options.connection_executor = [ex = link.ex] { return ex; };
  asio::co_spawn(link.ex,
                 base::net::accept_loop(awaited->listener, base::net::Admission::make(limits),
                                        [awaited, path](tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
                                          return try_desktop(std::move(s), std::move(t), awaited, path);
                                        },
                                        std::move(options)),
                 asio::detached);
  awaited->done.expires_at(awaited->window_end);
  (void)co_await awaited->done.async_wait(asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignored;
  awaited->listener->close(ignored);
  if (!awaited->desktop) co_return;  // the device link closes
  std::unique_ptr<Ws> desktop = std::move(awaited->desktop);
  // A device that stops answering the bridge's pings ends the bridge.
  websocket::stream_base::timeout keep_alive{};
  keep_alive.handshake_timeout = websocket::stream_base::none();
  keep_alive.idle_timeout = timers.silence_limit;
  keep_alive.keep_alive_pings = true;
  beast::get_lowest_layer(link.ws).expires_never();
  link.ws.set_option(keep_alive);
  desktop->read_message_max(64u << 20);
  // The device's replies, a usage snapshot among them, may be larger.
  link.ws.read_message_max(kServiceReplyMaxBytes);
  co_await (forward(*desktop, link.ws) && forward(link.ws, *desktop));
}

asio::awaitable<base::Result<base::codec::Value>> backend_open(base::codec::Value params) {
  const base::codec::Value* service = params.is_object() ? params.find("service") : nullptr;
  if (!service || !service->is_string()) co_return base::Error("a service is required");
  std::string name = service->as_string();
  if (!is_app_service(name)) co_return base::Error("unknown Mirvane service");
  // Only a device's name or id leaves this device: no `machine`, or one
  // that is not text, is this device.
  const base::codec::Value* machine = params.find("machine");
  if (!machine || !machine->is_string()) {
    auto address = co_await local_service_address(std::move(name));
    if (!address.ok()) co_return std::move(address).error();
    co_return base::codec::Value(std::move(*address));
  }
  std::string device = machine->as_string();
  auto link = co_await open_device_service(std::move(device), std::move(name));
  if (!link.ok()) co_return std::move(link).error();
  tcp::acceptor listener(link->ex);
  if (auto st = base::net::open_listening(listener, {asio::ip::address_v4::loopback(), 0}); !st)
    co_return std::move(st).error().context("bind 127.0.0.1:0");
  const auto port = listener.local_endpoint().port();
  std::string path = "/" + base::uuid_hyphenated(base::uuid_v4());
  auto ex = link->ex;
  asio::co_spawn(ex, desktop_device_bridge(std::move(listener), path, std::move(*link)), asio::detached);
  co_return base::codec::Value(fmt::format("ws://127.0.0.1:{}{}", port, path));
}

void backend_open_start(base::codec::Value params,
                        base::OneShotSender<std::variant<base::codec::Value, std::string>> reply) {
  asio::co_spawn(
      base::agent_runtime().executor(),
      [params = std::move(params), reply = std::move(reply)]() mutable -> asio::awaitable<void> {
        auto sender = std::move(reply);
        auto opened = co_await backend_open(std::move(params));
        if (opened.ok()) sender.send(std::move(*opened));
        else sender.send(opened.error().full());
      },
      asio::detached);
}

}  // namespace mirvane::core
