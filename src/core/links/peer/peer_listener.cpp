/*
 * Accepts connections from paired devices and keeps the direct status of those devices fresh, as
 * two independent background coroutines. The listener binds a port, records the outcome in the
 * shared peer store and then stays in the accept loop, which hands each admitted socket to the
 * request handler. The refresh loop reads the same store to decide how soon to check again.
 */
#include "core/links/peer/peer_listener.h"

#include "base/diag.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/peer_pairing.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_request.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/relay_road.h"
#include "wumbra/pipe/byte_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core::peer {
namespace {

// The wait's error comes back as a value and is dropped, so a cancelled timer just ends the pause
// early instead of throwing.
asio::awaitable<void> pause(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  (void)co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Binds 0.0.0.0:`port`; the error's text on failure.
std::optional<std::string> bind(tcp::acceptor& a, uint16_t port) {
  auto st = base::net::open_listening(a, tcp::endpoint(asio::ip::address_v4::any(), port), true);
  if (st) return std::nullopt;
  return st.error().full();
}

asio::awaitable<void> serve_admitted(tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket) {
  boost::system::error_code rec;
  // Read before the socket is moved into the stream. It fails when the other side has already
  // gone, and then there is nothing to serve.
  const tcp::endpoint remote = socket.remote_endpoint(rec);
  if (rec) co_return;
  auto stream = std::make_shared<wumbra::TcpStream>(std::move(socket));
  // Named, not a temporary of the awaited call (g++ 12 destroys those twice).
  std::function<void()> authenticated = [ticket] { ticket->authenticated(); };
  // The callback holds its own reference to the ticket, so it stays valid for as long as the
  // handler keeps it. Calling it marks the connection as authenticated on the ticket.
  co_await handle_peer_request(std::move(stream), remote, std::move(authenticated));
}

}  // namespace

base::net::AdmissionLimits peer_admission_limits() {
  base::net::AdmissionLimits l;
  l.max_open = kMaxPeerConnections;
  l.max_pending = kMaxHandshaking;
  // Derived from the pending limit, so that changing kMaxHandshaking moves both values together.
  l.drop_from = kMaxHandshaking / 2;
  l.per_source = kMaxHandshakingPerAddress;
  // A paired device may share its address with strangers (a NAT, another
  // user of its computer): their idle connections make way for it.
  l.per_source_full = base::net::SourceFull::cut_oldest;
  l.deadline = kPeerAdmissionDeadline;
  return l;
}

// The environment wins over the configured port, and the default comes last. Only the default is
// marked as not explicit, which is what lets the listener move to another port when it is taken.
ListenChoice peer_listen_choice() {
  if (auto env = peer_port_env()) return {*env, true};
  if (auto configured = peer_port_configured()) return {*configured, true};
  return {peer_port_default(), false};
}

asio::awaitable<void> start_peer_listener() {
  auto ex = co_await asio::this_coro::executor;
  PeerStore& store = peer_store();
  const ListenChoice choice = peer_listen_choice();
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  auto failed = bind(*acceptor, choice.port);
  if (failed && !choice.explicit_port) {
    base::diag(fmt::format("cannot listen on device port {} ({}); using another", choice.port, *failed));
    // Port 0 lets the system pick a free port. A port the user asked for never gets here: its
    // failure is recorded as the listen error instead.
    failed = bind(*acceptor, 0);
  }
  if (failed) {
    const std::string text = fmt::format("TCP {}: {}", choice.port, *failed);
    base::diag("cannot listen for paired devices: " + text);
    store.set_listen_error(text);
    co_return;
  }
  boost::system::error_code ec;
  const auto local = acceptor->local_endpoint(ec);
  // Stores the port really bound, which differs from `choice.port` after the fallback to port 0.
  store.set_listen_port(ec ? std::nullopt : std::optional<uint16_t>(local.port()));
  relay_restart_hosting_if_signed_in();
  // The lookup may block, so it runs outside this coroutine, and accepting does not wait for the
  // name.
  base::agent_runtime().spawn_blocking([] { peer_store().set_tailnet_name(tailscale_dns_name()); });

  base::net::AcceptOptions options;
  options.name = "paired-device listener";
  // A strand of its own for each connection: its handlers never run at the same time, while
  // different connections can still proceed in parallel.
  options.connection_executor = [] { return asio::any_io_executor(asio::make_strand(base::agent_runtime().executor())); };
  auto admission = base::net::Admission::make(peer_admission_limits());
  base::net::ConnectionHandler handler = serve_admitted;
  // Stays here for as long as the listener accepts, so all set-up has to come before it.
  co_await base::net::accept_loop(acceptor, std::move(admission), std::move(handler), std::move(options));
}

asio::awaitable<void> paired_device_refresh_loop() {
  co_await pause(std::chrono::seconds(2));
  for (;;) {
    co_await peer_check_all();
    PeerStore& store = peer_store();
    // A single device that is pending or has no measured round trip shortens the wait for all:
    // with two reachable devices and one pending it is 10 seconds. With no devices it stays at 45.
    auto pause_for = std::chrono::seconds(45);
    for (const auto& p : store.snapshot().peers) {
      auto status = store.direct_status(p.public_key);
      if (p.pending || !status || !status->rtt_ms) {
        pause_for = std::chrono::seconds(10);
        break;
      }
    }
    // The pause begins after the checks have finished, so two rounds never overlap however long
    // one takes.
    co_await pause(pause_for);
  }
}

// Returns at once. Each task gets its own strand, so the listener's endless accept loop does not
// hold up the refresh loop.
void peer_background_tasks_start() {
  auto ex = base::agent_runtime().executor();
  asio::co_spawn(asio::make_strand(ex), start_peer_listener(), asio::detached);
  asio::co_spawn(asio::make_strand(ex), paired_device_refresh_loop(), asio::detached);
}

}  // namespace mirvane::core::peer
