#include "zorbel/link_http/http_link.h"

#include "base/codec/parse.h"
#include "base/http/client.h"
#include "zorbel/base_names.h"
#include "zorbel/link_http/hub_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <memory>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::codec::Value;

namespace {

constexpr std::string_view kUnauthorized = "unauthorized";
constexpr size_t kMaxReply = size_t(64) << 20;

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

Result<HttpLink> http_link_new(std::string_view hub_url, std::string machine_id,
                               std::optional<std::string> token, const EnvLookup& env) {
  MIRVANE_TRY(base, http_base_url(hub_url));
  MIRVANE_TRY(target, parse_url_target(base));
  HttpLink link{std::move(base), std::move(machine_id), std::move(token), std::nullopt};
  if (auto proxy = proxy_for_target(target, env)) {
    auto ep = parse_proxy_url(*proxy);
    // The proxy is named by its address: its user info is a secret.
    if (!ep.ok()) return std::move(ep).error().context("proxy");
    link.proxy = *proxy;
  }
  return link;
}

Error http_unauthorized_error(std::string_view path) {
  return Error(std::string(kUnauthorized)).context(fmt::format("POST {}", path));
}

bool unauthorized_in_chain(const Error& error) {
  for (const auto& m : error.chain())
    if (m == kUnauthorized) return true;
  return false;
}

std::string http_status_text(unsigned status) {
  const char* phrase = nullptr;
  switch (status) {
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 408: phrase = "Request Timeout"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    default: break;
  }
  return phrase ? fmt::format("{} {}", status, phrase) : std::to_string(status);
}

Result<Value> http_post_judge(const HttpLink& link, std::string_view path,
                              const HttpPostReply& reply) {
  if (reply.status == 401 || (reply.status == 403 && !link.token))
    return http_unauthorized_error(path);
  if (reply.status < 200 || reply.status > 299)
    return Error(fmt::format("POST {}: HTTP {}", path, http_status_text(reply.status)));
  if (blank(reply.body)) return Value();
  auto v = mirvane::base::codec::parse(reply.body);
  if (!v.ok()) return std::move(v).error().context(fmt::format("POST {}: invalid JSON", path));
  return std::move(*v);
}

asio::awaitable<Result<Value>> post_json(const HttpLink& link, std::string path, std::string body,
                                         std::chrono::milliseconds timeout) {
  namespace http = mirvane::base::http;
  http::Request req;
  req.method = "POST";
  req.url = link.base + path;
  req.headers = {{"x-zorbel-machine-id", link.machine_id}, {"Content-Type", "application/json"}};
  if (link.token) req.headers.emplace_back("Authorization", "Bearer " + *link.token);
  req.body = std::move(body);
  req.connect_timeout = std::chrono::seconds(15);
  req.deadline = timeout;
  req.follow_redirects = false;
  req.max_body = kMaxReply;
  req.fail_past_max_body = true;
  // The proxy is ours to choose: the environment's is never read.
  if (link.proxy)
    req.proxy = *link.proxy;
  else
    req.direct = true;

  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, http::Outcome)>;
  auto ex = co_await asio::this_coro::executor;
  auto done = std::make_shared<Channel>(ex, 1);
  const http::Client client(ex);
  const auto id = client.start_outcome(std::move(req), [done](http::Outcome out) {
    done->try_send(boost::system::error_code{}, std::move(out));
  });
  auto [ec, out] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    client.cancel(id);
    co_return Error("cancelled").context(fmt::format("POST {}", path));
  }
  if (!out.ok()) {
    std::string why = out.fault == http::Fault::too_large ? "the reply is larger than 64 MiB" : out.detail;
    co_return Error(redact_hub_credentials(why)).context(fmt::format("POST {}", path));
  }
  co_return http_post_judge(link, path, HttpPostReply{static_cast<unsigned>(out.response.status),
                                                      std::move(out.response.body)});
}

}  // namespace zorbel
