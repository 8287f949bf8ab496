// Test support: a client of a device port, as another machine of the
// network would be: it connects from a loopback address of its choosing
// (other addresses of 127/8 stand for other machines) and runs the
// initiator's side of the handshake; and the status check a paired device
// asks for.
#pragma once

#include "base/codec/codec.h"
#include "run_async.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <string>

namespace mirvane::testing {

// The link once the handshake with 127.0.0.1:`port` finished; the
// client's own link buffers are kept small, so only the server's count.
inline base::Result<wumbra::PeerLink> open_peer_link(uint16_t port, const std::string& from,
                                                     wumbra::InitiateParams params) {
  params.limits.pipe_capacity = 4096;
  return run_async([](uint16_t port, std::string from,
                      wumbra::InitiateParams params) -> boost::asio::awaitable<base::Result<wumbra::PeerLink>> {
    namespace asio = boost::asio;
    asio::ip::tcp::socket s(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    s.open(asio::ip::tcp::v4(), ec);
    if (!ec) s.bind({asio::ip::make_address(from), 0}, ec);
    if (ec) co_return base::Error(ec.message());
    auto [cec] = co_await s.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                          asio::as_tuple(asio::use_awaitable));
    if (cec) co_return base::Error(cec.message());
    co_return co_await wumbra::peer_noise_initiate(std::make_shared<wumbra::TcpStream>(std::move(s)),
                                                   std::move(params));
  }(port, from, std::move(params)));
}

// Sends a paired device's status check on `link` and closes it: true when
// it was answered in full.
inline bool peer_status_answered(wumbra::PeerLink& link) {
  base::codec::Value check = base::codec::Value::object();
  check.set("check", base::codec::Value(true));
  auto reply = run_async(wumbra::peer_send_request(*link, check));
  link->close();
  return reply.ok() && reply->find("ok") && reply->find("share");
}

}  // namespace mirvane::testing
