#include "core/links/usage/live_limits_http.h"

#include "base/ascii.h"
#include "base/net/asio_names.h"
#include "core/model/white_space.h"
#include "base/codec/parse.h"
#include "base/http/client.h"
#include "base/http/loopback_or_https.h"
#include "platform/env/env.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr size_t kMaxAnswer = size_t{4} << 20;

// Refuses a connection of a plain-http request to anything but this computer
// (a "localhost" that resolves elsewhere included).
std::string admit_loopback(const sockaddr* address, socklen_t) {
  if (base::http::is_loopback_address(address)) return {};
  return "the usage API address must use https unless it is on this computer";
}

}  // namespace

std::string usage_api_base(const char* variable, const char* fallback) {
  std::string base = fallback;
  if (auto v = platform::env(variable); v && !trim_white_space(*v).empty())
    base = std::string(trim_white_space(*v));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

asio::awaitable<UsageHttpReply> usage_http_send(UsageHttpRequest request) {
  UsageHttpReply out;
  if (!base::http::https_or_loopback(request.base)) {
    out.network_error =
        "Network error: the usage API address must use https unless it is on this computer";
    co_return out;
  }
  base::http::Request req;
  req.method = request.method;
  req.url = request.base + request.path;
  req.headers = std::move(request.headers);
  req.body = std::move(request.body);
  req.deadline = std::chrono::seconds(8);
  req.max_body = kMaxAnswer;
  req.follow_redirects = false;
  req.direct = true;
  if (base::ascii_lower(std::string_view(req.url).substr(0, 5)) == "http:") req.admit = admit_loopback;
  base::http::Client client(co_await asio::this_coro::executor);
  auto reply = co_await client.fetch(std::move(req), asio::use_awaitable);
  if (!reply.ok()) {
    out.network_error = "Network error: " + reply.error().full();
    co_return out;
  }
  out.status = reply->status;
  out.retry_after = reply->header("retry-after");
  if (out.status >= 200 && out.status <= 299) {
    if (reply->truncated) out.json = base::make_error("the answer is larger than 4 MiB");
    else out.json = codec::parse(reply->body);
  }
  co_return out;
}

base::Result<codec::Value> usage_reply_body(UsageHttpReply reply, std::string_view service) {
  if (!reply.network_error.empty()) return base::Error(std::move(reply.network_error));
  if (reply.status < 200 || reply.status > 299)
    return base::Error(std::string(service) + " returned HTTP " + std::to_string(reply.status));
  if (!reply.json.ok()) return base::Error(reply.json.error().full());
  return std::move(*reply.json);
}

}  // namespace mirvane::core
