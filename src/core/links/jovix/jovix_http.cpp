#include "core/links/jovix/jovix_http.h"

#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/version.h"
#include "core/model/rt.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace mirvane::core::jovix {

namespace codec = base::codec;

namespace {

http::verb verb_of(HttpMethod m) {
  switch (m) {
    case HttpMethod::get: return http::verb::get;
    case HttpMethod::post: return http::verb::post;
    case HttpMethod::del: return http::verb::delete_;
  }
  return http::verb::get;
}

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string text) {
  if (base::is_valid_utf8(text)) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(text, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace

namespace detail {

std::string quoted_body(std::string_view body) {
  if (body.size() <= kErrorBodyQuote) return std::string(body);
  size_t cut = kErrorBodyQuote;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return std::string(body.substr(0, cut)) + "…";
}

std::string encode_body(const codec::Value& body) {
  auto text = codec::to_json(body);
  return text.ok() ? std::move(text).value() : std::string("null");
}

}  // namespace detail

std::string jovix_user_agent() { return std::string("Mirvane/") + kVersion; }

std::string jovix_path_segment(std::string_view text) {
  return base::percent_encode(text);
}

GatewayCall gateway_call(HttpMethod method, std::string path, std::optional<codec::Value> body,
                         std::optional<std::chrono::milliseconds> limit) {
  return GatewayCall{method, std::move(path), std::move(body), limit};
}

asio::awaitable<base::Result<GatewayReply>> jovix_exchange(SidecarEndpoint endpoint, Exchange x) {
  const HttpMethod method = x.method;
  const std::string& path = x.path;
  const std::string url = endpoint.base_url + path;
  auto unreachable = [&](const beast::error_code& ec) {
    return base::Error(ec.message()).context("could not reach jovix at " + url);
  };
  auto ex = co_await asio::this_coro::executor;
  beast::tcp_stream stream(ex);
  stream.expires_after(x.limit);
  auto [cec] = co_await stream.async_connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), endpoint.port), asio::as_tuple(asio::use_awaitable));
  if (cec) co_return unreachable(cec);
  http::request<http::string_body> req(verb_of(method), path, 11);
  req.set(http::field::host, fmt::format("127.0.0.1:{}", endpoint.port));
  req.set(http::field::user_agent, jovix_user_agent());
  req.set(http::field::authorization, "Bearer " + endpoint.token);
  if (!x.accept.empty()) req.set(http::field::accept, x.accept);
  req.set(http::field::connection, "close");
  if (x.body) {
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(*x.body);
  }
  req.prepare_payload();
  auto [wec, wn] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
  (void)wn;
  if (wec) co_return unreachable(wec);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(x.body_limit);
  auto [hec, hn] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)hn;
  // A declared length past the limit is refused as the header completes.
  const bool too_long = hec == http::error::body_limit && parser.is_header_done();
  if (hec && !too_long) co_return unreachable(hec);
  GatewayReply reply;
  reply.status = parser.get().result_int();
  reply.content_type = std::string(parser.get()[http::field::content_type]);
  reply.content_disposition = std::string(parser.get()[http::field::content_disposition]);
  reply.too_long = too_long;
  if (!too_long) {
    auto [bec, bn] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)bn;
    // A body that could not be read whole (too long, cut off, too slow)
    // counts as empty.
    reply.too_long = bec == http::error::body_limit;
    reply.complete = !bec;
    if (!bec) reply.body = x.raw ? std::move(parser.get().body()) : valid_utf8(std::move(parser.get().body()));
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return reply;
}

base::Error jovix_reply_error(unsigned status, std::string_view body) {
  auto v = codec::parse_value(body);
  if (v.ok()) {
    const codec::Value* err = v->is_object() ? v->find("error") : nullptr;
    const codec::Value* msg = err && err->is_object() ? err->find("message") : nullptr;
    if (msg && msg->is_string()) {
      const codec::Value* code = err->find("code");
      const std::string c = code && code->is_string() ? code->as_string() : "jovix_error";
      return base::Error(c + ": " + detail::quoted_body(msg->as_string()));
    }
  }
  return base::Error(fmt::format("jovix HTTP {}: {}", status,
                                 detail::quoted_body(base::trim_unicode_space(body))));
}

asio::awaitable<base::Result<codec::Value>> jovix_call_json(SidecarEndpoint endpoint, GatewayCall call) {
  co_return co_await jovix_call_record<codec::Value>(std::move(endpoint), std::move(call));
}

PublicConfig jovix_public_config(const Config& config) {
  auto found = jovix_find_executable(config.binary_path);
  const SidecarStatus status = jovix_sidecar_status();
  PublicConfig pub;
  pub.enabled = config.enabled;
  pub.binary_found = found.has_value();
  pub.binary_path = found ? found->string() : std::string();
  pub.custom_binary_path = config.binary_path;
  pub.running = status.running;
  pub.version = status.version;
  pub.last_error = status.last_error;
  return pub;
}

asio::awaitable<Overview> jovix_overview() {
  struct Local {
    Config config;
    bool ask = false;
  };
  // Named: g++ 12 destroys a temporary of a co_await expression twice.
  auto loading = rt_spawn([] {
    Local l;
    l.config = jovix_load_config();
    std::error_code ec;
    const bool has_db = std::filesystem::is_regular_file(jovix_db_path(), ec);
    l.ask = (l.config.enabled || !l.config.bindings.empty() || has_db) &&
            jovix_find_executable(l.config.binary_path).has_value();
    return l;
  });
  auto local = co_await loading.async_wait(asio::use_awaitable);
  Overview out;
  if (!local) co_return out;
  if (local->ask) {
    auto ep = co_await jovix_ensure_sidecar();
    if (!ep.ok()) {
      jovix_set_last_error(ep.error().full());
    } else {
      auto call = gateway_call(HttpMethod::get, "/v1/accounts");
      auto list = co_await jovix_call_record<AccountsResp>(*ep, std::move(call));
      if (list.ok()) out.accounts = std::move(list->accounts);
      else jovix_set_last_error(list.error().full());
    }
  }
  auto config = std::move(local->config);
  auto building = rt_spawn([config] { return jovix_public_config(config); });
  auto pub = co_await building.async_wait(asio::use_awaitable);
  if (pub) out.config = std::move(*pub);
  out.bindings = std::move(config.bindings);
  co_return out;
}

asio::awaitable<base::Result<StartLink>> jovix_create_link(SidecarEndpoint endpoint, std::string account_id,
                                                           std::string data, uint64_t ttl_seconds) {
  codec::Value body = codec::Value::object();
  body.set("data", codec::Value(std::move(data)));
  body.set("ttlSeconds", codec::Value(ttl_seconds));
  auto call = gateway_call(HttpMethod::post, "/v1/accounts/" + jovix_path_segment(account_id) + "/links",
                           std::move(body));
  auto resp = co_await jovix_call_record<LinkResp>(std::move(endpoint), std::move(call));
  if (!resp.ok()) co_return std::move(resp).error();
  co_return std::move(resp->link);
}

asio::awaitable<base::Result<SendMessageResp>> jovix_send_message(SidecarEndpoint endpoint, SendMessageReq req) {
  auto body = codec::to_value(req);
  if (!body.ok()) co_return std::move(body).error();
  auto call = gateway_call(HttpMethod::post, "/v1/messages", std::move(body).value(), kSendLimit);
  co_return co_await jovix_call_record<SendMessageResp>(std::move(endpoint), std::move(call));
}

asio::awaitable<base::Status> jovix_ack_event(SidecarEndpoint endpoint, std::string event_id) {
  auto call = gateway_call(HttpMethod::post, "/v1/events/" + jovix_path_segment(event_id) + "/ack", {},
                           kAckLimit);
  auto r = co_await jovix_call_json(std::move(endpoint), std::move(call));
  if (!r.ok()) co_return std::move(r).error();
  co_return base::Status{};
}

}  // namespace mirvane::core::jovix
