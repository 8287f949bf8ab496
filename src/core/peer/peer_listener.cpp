#include "core/peer/peer_listener.h"

#include "base/diag.h"
#include "base/runtime.h"
#include "core/peer/endpoints.h"
#include "core/peer/peer_pairing.h"
#include "core/peer/peer_port.h"
#include "core/peer/peer_request.h"
#include "core/peer/peer_store.h"
#include "core/peer/relay_road.h"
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

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<void> pause(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  (void)co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Binds 0.0.0.0:`port`; the error's text on failure.
std::optional<std::string> bind(tcp::acceptor& a, uint16_t port) {
  boost::system::error_code ec;
  const tcp::endpoint ep(asio::ip::address_v4::any(), port);
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return std::nullopt;
  boost::system::error_code ignored;
  a.close(ignored);
  return ec.message();
}

}  // namespace

void HandshakeGate::Place::release() {
  if (!gate_) return;
  gate_->leave(address_);
  gate_.reset();
}

std::shared_ptr<HandshakeGate::Place> HandshakeGate::enter(const std::shared_ptr<HandshakeGate>& gate,
                                                           const asio::ip::address& address) {
  std::lock_guard lock(gate->mu_);
  std::size_t& from = gate->by_address_[address];
  if (gate->held_ >= gate->total_ || from >= gate->per_address_) {
    if (from == 0) gate->by_address_.erase(address);
    return nullptr;
  }
  ++from;
  ++gate->held_;
  return std::make_shared<Place>(gate, address);
}

void HandshakeGate::leave(const asio::ip::address& address) {
  std::lock_guard lock(mu_);
  --held_;
  auto it = by_address_.find(address);
  if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
}

ListenChoice peer_listen_choice() {
  if (auto env = peer_port_env()) return {*env, true};
  if (auto configured = peer_port_configured()) return {*configured, true};
  return {peer_port_default(), false};
}

asio::awaitable<void> start_peer_listener() {
  auto ex = co_await asio::this_coro::executor;
  PeerStore& store = peer_store();
  const ListenChoice choice = peer_listen_choice();
  tcp::acceptor acceptor(ex);
  auto failed = bind(acceptor, choice.port);
  if (failed && !choice.explicit_port) {
    base::diag(fmt::format("cannot listen on device port {} ({}); using another", choice.port, *failed));
    failed = bind(acceptor, 0);
  }
  if (failed) {
    const std::string text = fmt::format("TCP {}: {}", choice.port, *failed);
    base::diag("cannot listen for paired devices: " + text);
    store.set_listen_error(text);
    co_return;
  }
  boost::system::error_code ec;
  const auto local = acceptor.local_endpoint(ec);
  store.set_listen_port(ec ? std::nullopt : std::optional<uint16_t>(local.port()));
  relay_restart_hosting_if_signed_in();
  base::agent_runtime().spawn_blocking([] { peer_store().set_tailnet_name(tailscale_dns_name()); });

  auto gate = std::make_shared<HandshakeGate>(kMaxHandshaking, kMaxHandshakingPerAddress);
  for (;;) {
    auto strand = asio::make_strand(base::agent_runtime().executor());
    auto [aec, socket] = co_await acceptor.async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (aec) {
      base::diag("paired-device listener: " + aec.message());
      co_await pause(std::chrono::seconds(1));
      continue;
    }
    boost::system::error_code rec;
    const tcp::endpoint remote = socket.remote_endpoint(rec);
    if (rec) continue;
    auto place = HandshakeGate::enter(gate, remote.address());
    if (!place) continue;  // the socket closes here
    auto stream = std::make_shared<wumbra::TcpStream>(std::move(socket));
    asio::co_spawn(strand, handle_peer_request(stream, remote, [place] { place->release(); }),
                   asio::detached);
  }
}

asio::awaitable<void> paired_device_refresh_loop() {
  co_await pause(std::chrono::seconds(2));
  for (;;) {
    co_await peer_check_all();
    PeerStore& store = peer_store();
    auto pause_for = std::chrono::seconds(45);
    for (const auto& p : store.snapshot().peers) {
      auto status = store.direct_status(p.public_key);
      if (p.pending || !status || !status->rtt_ms) {
        pause_for = std::chrono::seconds(10);
        break;
      }
    }
    co_await pause(pause_for);
  }
}

void peer_background_tasks_start() {
  auto ex = base::agent_runtime().executor();
  asio::co_spawn(asio::make_strand(ex), start_peer_listener(), asio::detached);
  asio::co_spawn(asio::make_strand(ex), paired_device_refresh_loop(), asio::detached);
}

}  // namespace mirvane::core::peer
