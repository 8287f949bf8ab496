/*
 * Decides what serves this machine's terminals and gives out its address: this process's loopback
 * WebSocket listener, or a standalone daemon whose record answers a ping. The choice is made under
 * the cache's lock, and a listener once started stays in the cache and is preferred from then on.
 * Its copies share one session host and one set of thread tokens. A connection to it goes from the
 * accept loop through the token check and the upgrade to pty_daemon_server. pty_sync_route takes
 * requests that arrived elsewhere and either hands them to the same host or passes them on to the
 * daemon.
 */
#include "core/links/pty_host/pty_listener.h"

#include "base/codec/codec.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/admission/local_ws_pass_on.h"
#include "core/links/pty_host/daemon_info.h"
#include "core/links/pty_host/pty_server.h"
#include "wumbra/pipe/service_ws_check.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <variant>

namespace mirvane::core {

namespace {

// Terminal connections at once, of which at most 64 before their token is
// checked (core/links/admission/listener_admission.h).
constexpr std::size_t kMaxConnections = 512;
constexpr auto kHandshakeLimit = std::chrono::seconds(10);

// The lock guards `listening` and is also held while a daemon is pinged and a listener started, so
// two callers at once cannot start two listeners.
struct Cache {
  std::mutex mu;
  std::optional<PtyListening> listening;
};

Cache& cache() {
  // Never destroyed, so a thread still running while the process exits can still lock it.
  static auto* c = new Cache;
  return *c;
}

// The token is part of the address, so the whole string must be kept as secret as the token.
std::string address_of(uint16_t port, const std::string& token) {
  return fmt::format("ws://127.0.0.1:{}/pty?token={}", port, token);
}

// Upgrades an admitted request and hands the WebSocket to the server.
asio::awaitable<void> upgrade_and_serve(beast::tcp_stream stream, http::request<http::string_body> req,
                                        std::shared_ptr<PtyHost> host, bool route_header,
                                        std::optional<uint64_t> thread = std::nullopt) {
  if (!websocket::is_upgrade(req)) {
    co_await refuse_request(stream, http::status::upgrade_required, {}, std::chrono::seconds(5));
    co_return;
  }
  PtyWebSocket ws(std::move(stream));
  // Set before async_accept, because the decorator changes the handshake response which that call
  // writes.
  if (route_header)
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(wumbra::kServiceHeader, "pty"); }));
  beast::get_lowest_layer(ws).expires_after(kHandshakeLimit);
  auto [ec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  // The stream's deadline stays in force until lifted. Without this, an idle terminal would be cut
  // off 10 seconds after its handshake began.
  beast::get_lowest_layer(ws).expires_never();
  co_await pty_daemon_server(std::move(ws), std::move(host), thread);
}

asio::awaitable<void> pty_listener_connection(tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket,
                                              PtyListening listening) {
  beast::tcp_stream stream(std::move(socket));
  http::request<http::string_body> req;
  if (co_await read_opening_request(stream, req, ticket->limits())) co_return;
  // The user's token, else the token of an agent thread.
  wumbra::ServiceKind mark = wumbra::ServiceKind::as_set;
  const bool user = wumbra::service_ws_accept_check(req.target(), listening.token, mark).accepted;
  std::optional<uint64_t> thread;
  // Looked up only when the user's token did not match, so `thread` stays empty on the user's
  // connections and names the opener on an agent's.
  if (!user) thread = listening.threads->thread_of(req.target());
  if (!user && !thread) {
    co_await refuse_request(stream, http::status::forbidden, {}, std::chrono::seconds(5));
    co_return;
  }
  // Comes only after a token matched: until then the connection counts against the smaller
  // allowance for unchecked ones.
  if (!ticket->authenticated()) co_return;
  co_await upgrade_and_serve(std::move(stream), std::move(req), std::move(listening.host), false, thread);
}

asio::awaitable<void> pty_listener_accept_loop(std::shared_ptr<tcp::acceptor> acceptor, PtyListening listening) {
  // Each connection gets a copy of `listening`, but its shared pointers lead to the same host and
  // thread tokens, so all connections see one session table.
  base::net::ConnectionHandler handler = [listening](tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
    return pty_listener_connection(std::move(s), std::move(t), listening);
  };
  co_await loopback_accept_loop(std::move(acceptor), "pty listener", kMaxConnections, std::move(handler));
}

// Does not fill the cache itself: the callers hold its lock and store the result, and a failed
// start leaves the cache empty for the next try.
base::Result<PtyListening> start_locked() {
  auto a = std::make_shared<tcp::acceptor>(base::agent_runtime().executor());
  // Port 0 lets the system choose a free port, which is read back below for the address.
  if (auto st = base::net::open_listening(*a, {asio::ip::address_v4::loopback(), 0}, true); !st)
    return base::make_error("bind 127.0.0.1:0: {}", st.error().full());
  boost::system::error_code ec;
  const auto port = a->local_endpoint(ec).port();
  if (ec) return base::Error(ec.message());
  PtyListening l;
  l.port = port;
  // A new token with each start, so an address from an earlier run is refused.
  l.token = base::uuid_simple(base::uuid_v4());
  l.host = std::make_shared<PtyHost>(base::agent_runtime().executor());
  l.threads = std::make_shared<PtyThreadTokens>();
  // The loop takes its copy of `l` here, so the token, host and thread tokens must be set before
  // this line.
  asio::co_spawn(a->get_executor(), pty_listener_accept_loop(a, l), asio::detached);
  return l;
}

// A recorded daemon that answers a ping, with its own pid, within 300 ms.
bool daemon_answers(const DaemonInfo& info) {
  // A private io_context run by the calling thread makes this a blocking call that needs no worker
  // of the runtime.
  asio::io_context io;
  bool alive = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        websocket::stream<beast::tcp_stream> ws(io);
        auto& tcp_layer = beast::get_lowest_layer(ws);
        tcp::endpoint ep(asio::ip::address_v4::loopback(), info.port);
        auto [cec] = co_await tcp_layer.async_connect(ep, asio::as_tuple(asio::use_awaitable));
        if (cec) co_return;
        // Named, not temporaries of the awaited call.
        const std::string host = fmt::format("127.0.0.1:{}", info.port);
        const std::string target = "/pty?token=" + info.token;
        auto [hec] = co_await ws.async_handshake(host, target, asio::as_tuple(asio::use_awaitable));
        if (hec) co_return;
        ws.text(true);
        std::string ping = R"({"ping":true})";
        auto [wec, wn] = co_await ws.async_write(asio::buffer(ping), asio::as_tuple(asio::use_awaitable));
        if (wec) co_return;
        beast::flat_buffer buf;
        auto [rec, rn] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
        if (rec) co_return;
        auto reply = base::codec::parse(beast::buffers_to_string(buf.data()));
        if (!reply.ok() || !reply->is_object()) co_return;
        const auto* pid = reply->find("pid");
        // The pid must match as well: the record may be old and its port taken since by another
        // process.
        alive = pid && pid->is_u64() && pid->as_u64() == info.pid;
      },
      asio::detached);
  // Returns sooner when the exchange ends. After 300 ms an unfinished one is dropped and `alive`
  // is still false, as after any early return above.
  io.run_for(std::chrono::milliseconds(300));
  return alive;
}

// Returns a copy, so callers can await without the lock. It starts nothing, but can wait while
// another caller pings or starts under the lock.
std::optional<PtyListening> running_listener() {
  std::lock_guard lock(cache().mu);
  return cache().listening;
}

}  // namespace

base::Result<PtyListening> pty_listener_start() {
  std::lock_guard lock(cache().mu);
  // Repeated calls give the same listener. Unlike serving_locked, this does not look for a
  // standalone daemon first.
  if (cache().listening) return *cache().listening;
  MIRVANE_TRY(l, start_locked());
  cache().listening = l;
  return l;
}

namespace {

// What serves this machine's terminals: this process's listener (started
// when neither it nor a standalone daemon runs), or the standalone daemon.
// With the cache's lock held.
base::Result<std::variant<PtyListening, DaemonInfo>> serving_locked() {
  // Comes first so that addresses already given out stay the ones in use, even if a daemon starts
  // later.
  if (cache().listening) return *cache().listening;
  // A record left by a daemon that is gone fails the ping, and a listener is started here instead.
  // The daemon is not cached: each call asks it again, so its end is noticed.
  if (auto info = pty_daemon_info_load(); info && daemon_answers(*info)) return *info;
  MIRVANE_TRY(l, start_locked());
  cache().listening = l;
  return l;
}

// `find` on the blocking pool.
template <typename T, typename F>
asio::awaitable<base::Result<T>> off_the_workers(F find) {
  // `find` may wait for the cache's lock, read the daemon's record and ping for up to 300 ms,
  // which would hold up a worker and its other coroutines.
  auto [tx, rx] = base::make_oneshot<base::Result<T>>();
  base::agent_runtime().spawn_blocking([tx = std::move(tx), find = std::move(find)]() mutable { tx.send(find()); });
  auto got = co_await rx.async_receive(asio::use_awaitable);
  if (!got) co_return base::Error("the terminal service did not start");
  co_return std::move(*got);
}

}  // namespace

// Blocking, with the cache's lock held throughout; coroutines go through
// pty_daemon_ensure_running.
base::Result<std::string> pty_service_address() {
  std::lock_guard lock(cache().mu);
  MIRVANE_TRY(serving, serving_locked());
  if (auto* daemon = std::get_if<DaemonInfo>(&serving)) return pty_daemon_address(*daemon);
  const auto& l = std::get<PtyListening>(serving);
  return address_of(l.port, l.token);
}

base::Result<std::optional<std::string>> pty_thread_address(uint64_t thread) {
  std::lock_guard lock(cache().mu);
  MIRVANE_TRY(serving, serving_locked());
  const auto* l = std::get_if<PtyListening>(&serving);
  // Empty, not an error: thread tokens are made and checked by this process's listener, so there
  // is none to give while a standalone daemon serves.
  if (!l) return std::optional<std::string>();
  return std::optional<std::string>(address_of(l->port, l->threads->token_for(thread)));
}

// What this may start is the listener in this process; a standalone daemon is used if it answers
// but never launched.
asio::awaitable<base::Result<std::string>> pty_daemon_ensure_running() {
  auto got = co_await off_the_workers<std::string>([] { return pty_service_address(); });
  co_return got;
}

asio::awaitable<base::Result<std::optional<std::string>>> pty_thread_address_for(uint64_t thread) {
  auto got = co_await off_the_workers<std::optional<std::string>>([thread] { return pty_thread_address(thread); });
  co_return got;
}

base::Result<std::optional<uint64_t>> pty_local_opener(const std::string& id) {
  auto local = running_listener();
  // Without a listener here the answer is empty, just as for a session of the user's; only a
  // listener that lacks the id gives an error.
  if (!local) return std::optional<uint64_t>();
  return local->host->opener(id);
}

// Blocking, since the check may resolve folders. It reaches only sessions held in this process and
// starts no listener.
void pty_local_hold_to_thread_scopes() {
  if (auto local = running_listener()) (void)local->host->hold_to_thread_scopes();
}

// Without a '?' find gives npos and substr keeps the whole target. "/pty" and "/pty?token=x"
// match, "/pty/x" does not.
bool is_pty_route(std::string_view target) { return target.substr(0, target.find('?')) == "/pty"; }

// No token is checked here, so the caller must have admitted the request; with no thread passed
// on, it is served as the user's.
asio::awaitable<void> pty_sync_route(beast::tcp_stream stream, http::request<http::string_body> req) {
  // Only success matters here: after it, either this process's listener is in the cache or a
  // daemon has just answered.
  auto address = co_await pty_daemon_ensure_running();
  if (!address.ok()) {
    co_await refuse_request(stream, http::status::service_unavailable, {}, std::chrono::seconds(5));
    co_return;
  }
  if (auto local = running_listener()) {
    co_await upgrade_and_serve(std::move(stream), std::move(req), local->host, true);
    co_return;
  }
  // A standalone daemon serves this machine: the connection is passed on.
  auto info = pty_daemon_info_load();
  // The record is read anew for its port and token, and may be gone if the daemon ended since it
  // answered.
  if (!info) {
    co_await refuse_request(stream, http::status::service_unavailable, {}, std::chrono::seconds(5));
    co_return;
  }
  // The request's own target is replaced by one with the daemon's token, which the client never
  // needs to know.
  LocalWsUpstream daemon{static_cast<uint16_t>(info->port), "/pty?token=" + info->token, wumbra::kServiceHeader,
                         "pty"};
  co_await pass_on_to_local_ws(std::move(stream), std::move(req), std::move(daemon));
}

}  // namespace mirvane::core
