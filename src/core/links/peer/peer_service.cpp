#include "core/links/peer/peer_service.h"

#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/link_deadline.h"
#include "core/links/peer/link_requests.h"
#include "core/links/peer/link_websocket.h"
#include "core/links/peer/peer_store.h"
#include "wumbra/pipe/json_line.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include <array>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;

constexpr std::array<std::string_view, 4> kServices = {"zorbel", "mirvane", "mirvane.pty",
                                                       "mirvane.browser"};

asio::awaitable<base::Status> reply(wumbra::PeerLink& link, const codec::Value& v) {
  auto line = wumbra::encode_json_line(v);
  if (!line) co_return std::move(line).error();
  co_return co_await link->write_all(
      std::span(reinterpret_cast<const std::uint8_t*>(line->data()), line->size()));
}

codec::Value error_reply(std::string text) {
  codec::Value v = codec::Value::object();
  v.set("error", codec::Value(std::move(text)));
  return v;
}

// Whether the sharing setting lets the link's side use this device.
bool served(LinkFrom from) {
  const Sharing sharing = peer_store().sharing();
  return from == LinkFrom::paired ? paired_devices_served(sharing) : account_devices_served(sharing);
}

asio::awaitable<base::Status> serve_service(wumbra::PeerLink link, std::string name, LinkFrom from,
                                            ServiceLimits limits) {
  if (!served(from))
    co_return co_await reply(link, error_reply("that machine's Mirvane is not sharing its agents"));
  if (std::find(kServices.begin(), kServices.end(), name) == kServices.end())
    co_return co_await reply(link, error_reply("unknown service '" + name + "'"));
  auto address = co_await local_service_address(name);
  if (!address) co_return co_await reply(link, error_reply(address.error().full()));
  // The agent daemon is told the link is another device's: its file
  // methods keep it off this device's private places, as they keep hubs.
  if (name == "zorbel") address->append(address->find('?') == std::string::npos ? "?from=device" : "&from=device");

  // The local service; its address carries a token and appears nowhere.
  // service_link_open bounds the connection and its handshake itself.
  auto opened = co_await service_link_open(std::move(*address));
  if (!opened)
    co_return co_await reply(link, error_reply("local service unavailable: " + opened.error().full()));
  auto local_socket = std::make_shared<WsMessageSocket>(std::move(*opened));
  codec::Value ok = codec::Value::object();
  ok.set("ok", codec::Value(true));
  if (auto st = co_await reply(link, ok); !st) {
    local_socket->close();
    co_return st;
  }

  auto peer_ws = link_websocket(link);
  if (!peer_ws) {
    local_socket->close();
    co_return std::move(peer_ws).error();
  }
  auto& lowest = beast::get_lowest_layer(peer_ws->ws);
  auto [aec] = co_await asio::co_spawn(
      peer_ws->ex,
      [&]() -> asio::awaitable<std::tuple<boost::system::error_code>> {
        lowest.expires_after(limits.link_handshake);
        auto r = co_await peer_ws->ws.async_accept(asio::as_tuple(asio::use_awaitable));
        lowest.expires_never();
        co_return r;
      },
      asio::use_awaitable);
  if (aec) {
    local_socket->close();
    lowest.close();
    co_return base::Error(aec.message()).context("WebSocket handshake on the link");
  }
  auto peer_socket = std::make_shared<WsMessageSocket>(std::move(*peer_ws));
  (void)co_await wumbra::peer_service_bridge_pump(peer_socket, local_socket);
  co_await peer_socket->close_within(limits.close);
  co_await local_socket->close_within(limits.close);
  co_return base::Status{};
}

}  // namespace

asio::awaitable<base::Status> serve_peer_connection(wumbra::PeerLink link, codec::Value request,
                                                    LinkFrom from, ServiceLimits limits) {
  base::Status out;
  const LinkRequest asked = read_link_request(request);
  if (asked.kind == LinkRequestKind::status) {
    PeerStore& store = peer_store();
    codec::Value v = codec::Value::object();
    v.set("ok", codec::Value(true));
    v.set("share", codec::Value(served(from)));
    v.set("name", codec::Value(local_device_name(store)));
    v.set("invite", codec::Value(peer_local_descriptor()));
    out = co_await reply(link, v);
  } else if (asked.kind == LinkRequestKind::service) {
    out = co_await serve_service(link, asked.service, from, limits);
  } else {
    out = co_await reply(link, error_reply("unknown request"));
  }
  link->close();
  co_return out;
}

}  // namespace mirvane::core::peer
