#include "core/browser_host/devtools_http.h"

#include "base/codec/parse.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <chrono>

namespace mirvane::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace codec = base::codec;
using asio::ip::tcp;

namespace {

// Version documents and targets are small; anything bigger is not the
// browser's answer.
constexpr std::uint64_t kBodyLimit = 4 * 1024 * 1024;

struct HttpReply {
  unsigned status = 0;
  std::string reason;
  std::string body;
};

std::string endpoint_url(uint16_t port, std::string_view target) {
  return fmt::format("http://127.0.0.1:{}{}", port, target);
}

// One request to 127.0.0.1:port, the whole exchange within `limit`.
asio::awaitable<base::Result<HttpReply>> exchange(uint16_t port, http::verb verb, std::string target,
                                                  std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  beast::tcp_stream stream(ex);
  stream.expires_after(limit);
  const std::string url = endpoint_url(port, target);
  auto [cec] = co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                             asio::as_tuple(asio::use_awaitable));
  if (cec) co_return base::Error(cec.message()).context(fmt::format("error sending request for url ({})", url));
  http::request<http::empty_body> req(verb, target, 11);
  req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  req.set(http::field::connection, "close");
  if (verb == http::verb::put) req.content_length(0);
  auto [wec, wn] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
  (void)wn;
  if (wec) co_return base::Error(wec.message()).context(fmt::format("error sending request for url ({})", url));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  auto [rec, rn] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)rn;
  if (rec) co_return base::Error(rec.message()).context(fmt::format("error reading response from url ({})", url));
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  auto res = parser.release();
  co_return HttpReply{res.result_int(), std::string(res.reason()), std::move(res.body())};
}

}  // namespace

asio::awaitable<std::optional<codec::Value>> devtools_version(uint16_t port) {
  auto reply = co_await exchange(port, http::verb::get, "/json/version", std::chrono::seconds(2));
  if (!reply.ok() || reply->status < 200 || reply->status > 299) co_return std::nullopt;
  auto doc = codec::parse(reply->body);
  if (!doc.ok()) co_return std::nullopt;
  co_return std::move(*doc);
}

asio::awaitable<base::Result<PageTarget>> devtools_new_page(uint16_t port) {
  const std::string target = "/json/new?about:blank";
  const auto limit = std::chrono::seconds(5);
  auto reply = co_await exchange(port, http::verb::put, target, limit);
  if (!reply.ok() || reply->status < 200 || reply->status > 299) {
    reply = co_await exchange(port, http::verb::get, target, limit);
    if (!reply.ok()) co_return std::move(reply).error();
  }
  if (reply->status >= 400 && reply->status <= 599)
    co_return base::Error(fmt::format("HTTP status {} {} for url ({})", reply->status, reply->reason,
                                      endpoint_url(port, target)));
  auto doc = codec::parse(reply->body);
  if (!doc.ok()) co_return base::Error(doc.error().message()).context("error decoding response body");
  const codec::Value* id = doc->find("id");
  if (!id || !id->is_string()) co_return base::Error("CDP target missing id");
  const codec::Value* ws = doc->find("webSocketDebuggerUrl");
  if (!ws || !ws->is_string()) {
    // The browser opened a page that cannot be driven: it is closed again,
    // so it does not stay behind.
    co_await devtools_close_target(port, id->as_string());
    co_return base::Error("CDP target missing webSocketDebuggerUrl");
  }
  co_return PageTarget{id->as_string(), ws->as_string()};
}

asio::awaitable<void> devtools_close_target(uint16_t port, std::string target_id) {
  auto reply = co_await exchange(port, http::verb::get, "/json/close/" + target_id, std::chrono::seconds(2));
  (void)reply;
}

}  // namespace mirvane::core
