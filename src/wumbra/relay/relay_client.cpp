#include "wumbra/relay/relay_client.h"

#include "base/ascii.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "wumbra/relay/relay_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace wumbra {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using mirvane::base::Error;

RelayResult<RelayClientRef> relay_client_create(std::string_view server,
                                                DeviceCredential credential, NetLimits limits) {
  auto base = relay_base_url(server);
  if (!base) return std::move(base).error();
  return RelayClientRef(std::make_shared<const RelayClient>(std::move(*base), std::move(credential),
                                                            relay_tls_context(), limits));
}

namespace {

template <class Stream>
asio::awaitable<RelayResult<RelayReply>> exchange(Stream& stream, http::request<http::string_body> req,
                                                  const NetLimits& limits) {
  auto& lowest = beast::get_lowest_layer(stream);
  lowest.expires_after(limits.exchange);
  auto [wec, wn] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
  (void)wn;
  if (wec) co_return RelayError::of(RelayErrorKind::transport, Error(wec.message()).context("cannot send the request to the relay"));
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(limits.max_body);
  auto [hec, hn] = co_await http::async_read_header(stream, buf, parser, asio::as_tuple(asio::use_awaitable));
  (void)hn;
  if (hec) {
    std::string what = hec == beast::error::timeout ? "the relay did not answer in time"
                                                     : "cannot read the relay's reply";
    co_return RelayError::of(RelayErrorKind::transport, Error(hec.message()).context(what));
  }
  RelayReply reply;
  reply.status = parser.get().result_int();
  reply.content_type = std::string(parser.get()[http::field::content_type]);
  auto [bec, bn] = co_await http::async_read(stream, buf, parser, asio::as_tuple(asio::use_awaitable));
  (void)bn;
  if (bec) {
    reply.body_failed = true;
  } else {
    reply.body = std::move(parser.get().body());
  }
  co_return reply;
}

asio::awaitable<RelayResult<RelayReply>> send_on_strand(mirvane::base::WebUrl url, std::string method,
                                                        std::optional<std::string> bearer,
                                                        std::optional<std::string> body,
                                                        std::shared_ptr<asio::ssl::context> tls,
                                                        NetLimits limits) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.version(11);
  std::string target = url_resource(url);
  req.target(target.empty() ? "/" : target);
  req.set(http::field::host, url_host_and_port(url));
  req.set(http::field::connection, "close");
  if (bearer) req.set(http::field::authorization, "Bearer " + *bearer);
  if (body) {
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(*body);
  }
  req.prepare_payload();
  const std::string host = url_host(url);
  auto tcp = co_await tcp_connect(host, url_port(url), limits.connect, RelayErrorKind::transport);
  if (!tcp) co_return std::move(tcp).error();
  if (url.scheme() == "https") {
    tcp->expires_after(limits.exchange);
    auto stream = co_await tls_connect(std::move(*tcp), *tls, host, RelayErrorKind::transport);
    if (!stream) co_return std::move(stream).error();
    auto reply = co_await exchange(**stream, std::move(req), limits);
    beast::get_lowest_layer(**stream).close();
    co_return reply;
  }
  auto reply = co_await exchange(*tcp, std::move(req), limits);
  tcp->close();
  co_return reply;
}

template <class T>
asio::awaitable<RelayResult<T>> get_record(RelayClientRef client, std::string method,
                                           std::string path, std::optional<std::string> body) {
  std::optional<std::string> json = std::move(body);
  auto reply = co_await relay_send(*client, std::move(method), path, std::move(json));
  if (!reply) co_return std::move(reply).error();
  co_return relay_decode_reply<T>(*reply);
}

// For rename and removal: any JSON value is a success.
struct AnyValue {
  codec::Value value;
  static bool codec_read(codec::Value& v, AnyValue& out, codec::Ctx&) {
    out.value = std::move(v);
    return true;
  }
  template <class W>
  static void codec_write(W& w, const AnyValue&) {
    w.null();
  }
};

}  // namespace

asio::awaitable<RelayResult<RelayReply>> relay_send(const RelayClient& client, std::string method,
                                                    std::string_view path,
                                                    std::optional<std::string> json_body,
                                                    bool authorised) {
  auto url = relay_join(client.base(), path);
  if (!url) co_return std::move(url).error();
  std::optional<std::string> bearer;
  if (authorised) {
    // A token that would break the header is refused before any traffic.
    if (!valid_header_value(client.credential().device_token))
      co_return RelayError::of(RelayErrorKind::other,
                               Error("the device token is not a valid header value"));
    bearer = client.credential().device_token;
  }
  auto strand = asio::make_strand(mirvane::base::agent_runtime().executor());
  mirvane::base::WebUrl target = std::move(*url);
  std::shared_ptr<asio::ssl::context> tls = client.tls();
  auto task = send_on_strand(std::move(target), std::move(method), std::move(bearer),
                             std::move(json_body), std::move(tls), client.limits());
  co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

// Arguments of awaited calls are built in locals first: g++ 12 mishandles
// temporaries inside a co_await expression.
asio::awaitable<RelayResult<DeviceCredential>> relay_claim_device(std::string server,
                                                                  std::string code,
                                                                  std::string device_name,
                                                                  std::optional<std::string> app,
                                                                  NetLimits limits) {
  // Its own client: the claim code is the proof, no token is sent.
  auto client = relay_client_create(server, DeviceCredential{}, limits);
  if (!client) co_return std::move(client).error();
  ClaimRequest body{std::move(code), std::move(device_name), std::move(app)};
  std::optional<std::string> json = relay_record_json(body);
  std::string method = "POST";
  auto reply = co_await relay_send(**client, std::move(method), "v1/devices/claim", std::move(json),
                                   /*authorised=*/false);
  if (!reply) co_return std::move(reply).error();
  co_return relay_decode_reply<DeviceCredential>(*reply);
}

asio::awaitable<RelayResult<WhoAmI>> relay_whoami(RelayClientRef client) {
  std::string method = "GET", path = "v1/me";
  co_return co_await get_record<WhoAmI>(std::move(client), std::move(method), std::move(path),
                                        std::nullopt);
}

asio::awaitable<RelayResult<std::vector<DeviceInfo>>> relay_list_devices(RelayClientRef client) {
  std::string method = "GET", path = "v1/devices";
  auto list = co_await get_record<DeviceList>(std::move(client), std::move(method), std::move(path),
                                              std::nullopt);
  if (!list) co_return std::move(list).error();
  co_return std::move(list->devices);
}

asio::awaitable<RelayResult<bool>> relay_rename_device(RelayClientRef client, std::string device_id,
                                                       std::string name) {
  std::string method = "PATCH";
  std::string path = "v1/devices/" + percent_encode_component(device_id);
  RenameRequest body{std::move(name)};
  std::optional<std::string> json = relay_record_json(body);
  auto r = co_await get_record<AnyValue>(std::move(client), std::move(method), std::move(path),
                                         std::move(json));
  if (!r) co_return std::move(r).error();
  co_return true;
}

asio::awaitable<RelayResult<bool>> relay_remove_device(RelayClientRef client, std::string device_id) {
  std::string method = "DELETE";
  std::string path = "v1/devices/" + percent_encode_component(device_id);
  auto r = co_await get_record<AnyValue>(std::move(client), std::move(method), std::move(path),
                                         std::nullopt);
  if (!r) co_return std::move(r).error();
  co_return true;
}

asio::awaitable<RelayResult<PairingCode>> relay_create_pairing_code(RelayClientRef client) {
  std::string method = "POST", path = "v1/pairing-codes";
  co_return co_await get_record<PairingCode>(std::move(client), std::move(method), std::move(path),
                                             std::nullopt);
}

asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> relay_open_websocket(
    RelayClientRef client, std::string path) {
  auto url = relay_stream_url(client->base(), path);
  if (!url) {
    auto e = std::move(url).error();
    e.kind = RelayErrorKind::websocket;
    co_return e;
  }
  WsOpenOptions options;
  options.bearer = client->credential().device_token;
  options.tls = client->tls();
  options.limits = client->limits();
  co_return co_await open_websocket(*url, std::move(options));
}

}  // namespace wumbra
