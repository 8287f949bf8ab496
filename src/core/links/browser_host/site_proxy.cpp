/*
 * Accepts loopback connections and takes each through a fixed series of gates: the peer's process,
 * the SOCKS5 greeting, the request, the policy, then the look-up and connect. Only after all of
 * them are bytes copied both ways. The proxy object and its connections share one state block of
 * atomics, so a relay can outlive the object. Nobody is served until a leader process has been
 * named after opening.
 */
#include "core/links/browser_host/site_proxy.h"

#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "base/web_url.h"
#include "core/links/browser_host/socks5.h"
#include "core/links/policy/policy.h"
#include "platform/loopback_peer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <span>
#include <variant>

namespace mirvane::core {

namespace {

// A greeting (at most 2 + 255 bytes) and a request (at most 7 + 255).
constexpr std::size_t kHandshakeBytes = 600;

// The browser opens many connections at once (six per host and more for
// many hosts); each has 5 s to be traced to the browser and to say where it
// goes, in at most one greeting and one request.
base::net::AdmissionLimits proxy_limits() {
  base::net::AdmissionLimits l;
  l.max_open = 512;
  l.max_pending = 64;
  l.drop_from = 32;
  // Every client comes from the same loopback address, so counting by source could not tell them
  // apart.
  l.per_source = 0;
  l.deadline = std::chrono::seconds(5);
  l.preauth_bytes = kHandshakeBytes;
  return l;
}

// Applied separately to the look-up and to the connect, so a destination given by name may take up
// to 60 s to fail.
constexpr auto kConnectLimit = std::chrono::seconds(30);

}  // namespace

// Shared by the proxy, the connection handler and every running connection. The members are atomic
// because connections run on strands of their own while other threads name the leader, close or
// read the counts.
struct SiteProxy::State {
  // -1 stands for no browser; from_browser turns everyone away for any value of 0 or less.
  std::atomic<pid_t> leader{-1};
  std::atomic<uint64_t> relayed{0};
  std::atomic<uint64_t> blocked{0};
  std::atomic<uint64_t> strangers{0};
  std::shared_ptr<tcp::acceptor> acceptor;
  std::atomic<bool> closed{false};
};

namespace {

using State = SiteProxy::State;

// Whether the other end of `client` is held by the browser's tree. Looked
// up on the blocking pool (it reads /proc); a lost look-up is a stranger.
asio::awaitable<bool> from_browser(const tcp::socket& client, pid_t leader) {
  boost::system::error_code e1, e2;
  const auto local = client.local_endpoint(e1);
  const auto remote = client.remote_endpoint(e2);
  if (e1 || e2 || leader <= 0) co_return false;
  auto [tx, rx] = base::make_oneshot<bool>();
  base::agent_runtime().spawn_blocking(
      [peer = remote.port(), own = local.port(), leader, tx = std::move(tx)]() mutable {
        // The client's port is the peer and the proxy's port is its own side. Any result other
        // than inside makes the client a stranger.
        tx.send(platform::loopback_peer_in_tree(peer, own, leader).kind == platform::TreePeer::Kind::inside);
      });
  auto inside = co_await rx.async_receive(asio::use_awaitable);
  co_return inside.value_or(false);
}

// The bytes read so far, before the relay starts.
struct Inbox {
  std::array<uint8_t, kHandshakeBytes> bytes{};
  std::size_t size = 0;

  std::span<const uint8_t> view() const { return std::span(bytes).first(size); }
  void drop(std::size_t n) {
    // The ranges may overlap, which std::copy allows when moving towards the front. With 13 bytes
    // held, drop(3) moves the last 10 to the start. n must not exceed size.
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.begin() + static_cast<std::ptrdiff_t>(size),
              bytes.begin());
    size -= n;
  }
  // Reads more; false at the end, on an error or when full.
  asio::awaitable<bool> fill(tcp::socket& s) {
    // A handshake still incomplete at 600 bytes is given up here.
    if (size == bytes.size()) co_return false;
    auto [ec, n] = co_await s.async_read_some(asio::buffer(bytes.data() + size, bytes.size() - size),
                                              asio::as_tuple(asio::use_awaitable));
    size += n;
    co_return !ec && n > 0;
  }
};

// Only a reference to the message is kept while the write is pending. A temporary is fine inside
// the co_await expression that sends it, but not if the awaitable is stored and awaited later.
template <std::size_t N>
asio::awaitable<bool> send(tcp::socket& s, const std::array<uint8_t, N>& message) {
  auto [ec, n] = co_await asio::async_write(s, asio::buffer(message), asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<void> refuse(tcp::socket& client, socks5::Reply code) {
  (void)co_await send(client, socks5::reply(code));
  boost::system::error_code ignored;
  client.shutdown(tcp::socket::shutdown_both, ignored);
}

socks5::Reply reply_for(const boost::system::error_code& ec) {
  if (ec == asio::error::connection_refused) return socks5::Reply::connection_refused;
  if (ec == asio::error::network_unreachable) return socks5::Reply::network_unreachable;
  if (ec == asio::error::host_unreachable || ec == asio::error::host_not_found ||
      ec == asio::error::host_not_found_try_again)
    return socks5::Reply::host_unreachable;
  // SOCKS5 has no reply for a timeout; this is the nearest one.
  if (ec == asio::error::timed_out || ec == asio::error::operation_aborted) return socks5::Reply::ttl_expired;
  return socks5::Reply::general_failure;
}

// The addresses of `host` (as parse_web_host wrote it): an address itself,
// or a domain's, resolved within the connect limit.
asio::awaitable<std::variant<tcp::resolver::results_type, boost::system::error_code>> addresses_of(
    const base::WebHost& host, uint16_t port) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  const std::string service = std::to_string(port);
  std::string name = host.text;
  auto flags = tcp::resolver::flags();
  // The brackets of an IPv6 host are not part of the address: [::1] has 5 characters, and the 3
  // from index 1 give ::1.
  if (host.kind == base::WebHostKind::ipv6) name = name.substr(1, name.size() - 2);
  // An address literal is only parsed, never sent to a name server.
  if (host.kind != base::WebHostKind::domain) flags = tcp::resolver::numeric_host;
  asio::steady_timer limit(ex, kConnectLimit);
  // The || operator waits for the first side to finish without throwing and cancels the other.
  // as_tuple turns a failed look-up into a plain result, so it ends the wait at once; as an
  // exception it would leave the wait running until the timer fired.
  auto done = co_await (resolver.async_resolve(name, service, flags | tcp::resolver::numeric_service,
                                               asio::as_tuple(asio::use_awaitable)) ||
                        limit.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (done.index() == 1) co_return boost::system::error_code(asio::error::timed_out);
  auto [ec, results] = std::get<0>(std::move(done));
  if (ec) co_return ec;
  co_return results;
}

asio::awaitable<boost::system::error_code> connect_within(tcp::socket& dest,
                                                          const tcp::resolver::results_type& addresses) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit(dest.get_executor(), kConnectLimit);
  // The addresses are tried in turn, and the one limit covers all of them together.
  auto done = co_await (asio::async_connect(dest, addresses, asio::as_tuple(asio::use_awaitable)) ||
                        limit.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (done.index() == 1) co_return boost::system::error_code(asio::error::timed_out);
  auto [ec, endpoint] = std::get<0>(std::move(done));
  (void)endpoint;
  co_return ec;
}

// Copies `from` into `to` until `from` ends, then ends `to`'s sending side;
// on an error both sockets are closed, which ends the other direction too.
asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  std::array<char, 16384> buf;
  for (;;) {
    auto [ec, n] = co_await from.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    // Bytes are passed on before the error is looked at, so data that arrives along with an error
    // is not lost.
    if (n > 0) {
      auto [wec, written] = co_await asio::async_write(to, asio::buffer(buf.data(), n),
                                                       asio::as_tuple(asio::use_awaitable));
      (void)written;
      if (wec) break;
    }
    boost::system::error_code ignored;
    if (ec == asio::error::eof) {
      // Only this direction ends. The other pump goes on, so a client that has finished sending
      // can still receive its answer.
      to.shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (ec) break;
  }
  boost::system::error_code ignored;
  from.close(ignored);
  to.close(ignored);
}

// Owns the client socket, so each early return closes it. Checks run from the peer's process
// outwards, and nothing is looked up or connected before the policy has agreed.
asio::awaitable<void> serve(std::shared_ptr<State> state, tcp::socket client,
                            std::shared_ptr<base::net::Ticket> ticket) {
  if (!co_await from_browser(client, state->leader.load())) {
    state->strangers.fetch_add(1);
    co_return;
  }
  Inbox in;
  socks5::Greeting greeting;
  // The greeting may arrive in pieces, so everything held is parsed again after each read.
  while ((greeting = socks5::parse_greeting(in.view())).status == socks5::Parse::incomplete)
    if (!co_await in.fill(client)) co_return;
  if (greeting.status != socks5::Parse::done) co_return;
  // The reply goes out even when the client offers no usable method, so it learns of the refusal
  // before the close.
  if (!co_await send(client, socks5::method_reply(greeting.no_auth)) || !greeting.no_auth) co_return;
  // A client may send its request along with the greeting; what is left here is the start of that
  // request.
  in.drop(greeting.used);
  socks5::Request request;
  while ((request = socks5::parse_request(in.view())).status == socks5::Parse::incomplete)
    if (!co_await in.fill(client)) co_return;
  if (request.status != socks5::Parse::done) {
    co_await refuse(client, socks5::reply_to(request.status));
    co_return;
  }
  in.drop(request.used);
  // Checked and reached as a web address names the host, so the name the
  // policy judged is the one connected to.
  auto host = base::parse_web_host(request.host, true);
  // A host such as a/b ends here with reply 4, before the policy or a name server sees it.
  if (!host.ok() || host->kind == base::WebHostKind::empty || host->kind == base::WebHostKind::opaque) {
    co_await refuse(client, socks5::Reply::host_unreachable);
    co_return;
  }
  // Judged on the normalized host: the name 2130706433 is 0x7F000001 and so is treated as
  // 127.0.0.1. A blocked name is not even resolved.
  if (automation_endpoint_blocked(host->text, request.port)) {
    state->blocked.fetch_add(1);
    co_await refuse(client, socks5::Reply::not_allowed);
    co_return;
  }
  // Comes before the look-up and the connect, whose limits of 30 s each are far longer than the 5
  // s allowed for the handshake.
  if (!ticket->authenticated()) co_return;
  auto addresses = co_await addresses_of(*host, request.port);
  if (auto* failed = std::get_if<boost::system::error_code>(&addresses)) {
    co_await refuse(client, reply_for(*failed));
    co_return;
  }
  // Both sockets share the connection's strand, so the two pumps never touch them at the same
  // time.
  tcp::socket dest(client.get_executor());
  if (auto ec = co_await connect_within(dest, std::get<0>(addresses))) {
    co_await refuse(client, reply_for(ec));
    co_return;
  }
  // Keeps programs started later from inheriting the socket, which would hold the connection open
  // after it is closed here.
  base::net::set_close_on_exec(dest.native_handle());
  // Must precede the relay, since the client takes the first bytes it receives for the reply.
  if (!co_await send(client, socks5::reply(socks5::Reply::succeeded))) co_return;
  // What the browser sent after its request belongs to the stream.
  if (in.size > 0) {
    auto [ec, n] = co_await asio::async_write(dest, asio::buffer(in.bytes.data(), in.size),
                                              asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return;
  }
  state->relayed.fetch_add(1);
  using namespace asio::experimental::awaitable_operators;
  // Waits for both directions. The pumps refer to sockets in this frame, which must live until the
  // second one ends.
  co_await (pump(client, dest) && pump(dest, client));
}

}  // namespace

base::Result<std::shared_ptr<SiteProxy>> SiteProxy::open() {
  // The acceptor lives on a strand of its own: the close comes from any
  // thread.
  asio::any_io_executor ex = asio::make_strand(base::agent_runtime().executor());
  MIRVANE_TRY(acceptor, base::net::listen_on(ex, {asio::ip::make_address_v4("127.0.0.1"), 0}));
  boost::system::error_code ec;
  // Listening on port 0 lets the system choose, so the real port has to be read back.
  const auto local = acceptor->local_endpoint(ec);
  if (ec) return base::Error(ec.message()).context("the proxy's local address");
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<SiteProxy> proxy(new SiteProxy());
  proxy->state_ = std::make_shared<State>();
  proxy->state_->acceptor = acceptor;
  proxy->port_ = local.port();
  base::net::AcceptOptions options;
  options.name = "headless browser proxy";
  // A strand for each connection lets connections run in parallel while the work within one stays
  // in sequence.
  options.connection_executor = [] { return asio::any_io_executor(asio::make_strand(base::agent_runtime().executor())); };
  auto admission = base::net::Admission::make(proxy_limits());
  // Captures the state and not the proxy. Holding the proxy would keep it alive through its own
  // accept loop, and its destructor could never close the acceptor.
  base::net::ConnectionHandler handler = [state = proxy->state_](tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
    return serve(state, std::move(s), std::move(t));
  };
  asio::co_spawn(ex, base::net::accept_loop(acceptor, std::move(admission), std::move(handler), std::move(options)),
                 asio::detached);
  return proxy;
}

SiteProxy::~SiteProxy() { close(); }

// May be called again to name another tree. Connections already past the peer check are not
// affected.
void SiteProxy::serve_tree_of(pid_t leader) { state_->leader.store(leader); }

void SiteProxy::close() {
  // The exchange lets only the first caller through, so an explicit close followed by the
  // destructor does the work once.
  if (!state_ || state_->closed.exchange(true)) return;
  // The acceptor closes a little later on its strand; a connection checked in the meantime is
  // turned away as a stranger.
  state_->leader.store(-1);
  // The acceptor may be touched only on its strand. The lambda holds its own reference, as the
  // proxy may be gone when it runs.
  asio::post(state_->acceptor->get_executor(), [acceptor = state_->acceptor] {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  });
}

SiteProxy::Counts SiteProxy::counts() const {
  // Three separate loads, so the numbers may come from slightly different moments while
  // connections are active.
  return {state_->relayed.load(), state_->blocked.load(), state_->strangers.load()};
}

}  // namespace mirvane::core
