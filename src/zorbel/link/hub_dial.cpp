#include "zorbel/link/hub_dial.h"

#include "base/net/tls_client_context.h"
#include "base/web_url.h"
#include "zorbel/base_names.h"
#include "zorbel/link_http/http_link.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;

namespace {

constexpr std::string_view kRefusalPrefix = "the hub refused the connection: HTTP ";

HubDialResult failed(Error e, unsigned status = 0) {
  HubDialResult r;
  r.error = std::move(e);
  r.refused_status = status;
  return r;
}

// The Host header and the request target of a ws(s) URL, as base::WebUrl
// reads it (user info left out).
mirvane::base::Status host_and_target(std::string_view url, std::string& host_field, std::string& target) {
  auto parsed = mirvane::base::WebUrl::parse(url);
  if (!parsed.ok()) return Error(fmt::format("not a usable hub url: {}", parsed.error().message()));
  host_field = parsed->host_text();
  if (parsed->port()) host_field += fmt::format(":{}", *parsed->port());
  target = parsed->path();
  if (parsed->query()) target += "?" + *parsed->query();
  return {};
}

template <class Ws>
asio::awaitable<HubDialResult> handshake(Ws& ws, const std::string& host_field,
                                         const std::string& target) {
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.erase(beast::http::field::user_agent);
  }));
  ws.read_message_max(kHubMessageLimit);
  websocket::response_type res;
  auto [ec] = co_await ws.async_handshake(res, host_field, target,
                                          asio::as_tuple(asio::use_awaitable));
  if (ec) {
    if (ec == websocket::error::upgrade_declined && res.result_int() != 0)
      co_return failed(hub_refusal_error(res.result_int()), res.result_int());
    co_return failed(Error(ec.message()));
  }
  co_return HubDialResult{};
}

}  // namespace

Error hub_refusal_error(unsigned status) {
  return Error(std::string(kRefusalPrefix) + http_status_text(status));
}

unsigned hub_refusal_status(const Error& error) {
  for (const auto& m : error.chain()) {
    if (m.rfind(kRefusalPrefix, 0) != 0) continue;
    unsigned v = 0;
    for (char c : m.substr(kRefusalPrefix.size())) {
      if (c < '0' || c > '9') break;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
  }
  return 0;
}

asio::awaitable<HubDialResult> dial_hub_ws(std::string url, EnvLookup env) {
  auto target = parse_url_target(url);
  if (!target.ok()) co_return failed(std::move(target).error());
  const std::optional<std::string> proxy = proxy_for_target(*target, env);

  mirvane::base::Result<asio::ip::tcp::socket> socket = Error("not connected");
  if (proxy) socket = co_await connect_via_proxy(*proxy, target->host, target->port);
  else socket = co_await tcp_connect(target->host, target->port);
  if (!socket.ok()) co_return failed(std::move(socket).error());

  std::string host_field, request_target;
  if (auto read = host_and_target(url, host_field, request_target); !read.ok())
    co_return failed(std::move(read).error());
  HubDialResult result;
  HubWs ws;
  if (target->tls) {
    ws.tls_context = mirvane::base::tls_client_context();
    ws.tls = std::make_unique<HubTlsWs>(beast::tcp_stream(std::move(*socket)), *ws.tls_context);
    auto& tls = ws.tls->next_layer();
    boost::system::error_code aec;
    asio::ip::make_address(target->host, aec);
    // SNI names hosts only, never an address.
    if (aec && !SSL_set_tlsext_host_name(tls.native_handle(), target->host.c_str()))
      co_return failed(Error("cannot set the TLS server name"));
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(target->host));
    auto [hec] = co_await tls.async_handshake(ssl::stream_base::client,
                                              asio::as_tuple(asio::use_awaitable));
    if (hec) co_return failed(Error(hec.message()).context("TLS handshake"));
    result = co_await handshake(*ws.tls, host_field, request_target);
  } else {
    ws.plain = std::make_unique<HubPlainWs>(beast::tcp_stream(std::move(*socket)));
    result = co_await handshake(*ws.plain, host_field, request_target);
  }
  if (result.refused_status != 0 || !result.error.chain().empty()) co_return result;
  result.ws = std::move(ws);
  co_return result;
}

}  // namespace zorbel
