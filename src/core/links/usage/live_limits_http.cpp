#include "core/links/usage/live_limits_http.h"

#include "base/ascii.h"
#include "base/net/asio_names.h"
#include "core/model/white_space.h"
#include "base/codec/parse.h"
#include "base/http/client.h"
#include "platform/env/env.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr size_t kMaxAnswer = size_t{4} << 20;

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  std::string h(host);
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

// Refuses a connection of a plain-http request to anything but this computer
// (a "localhost" that resolves elsewhere included).
std::string admit_loopback(const sockaddr* address, socklen_t) {
  if (is_loopback_address(address)) return {};
  return "the usage API address must use https unless it is on this computer";
}

}  // namespace

bool is_loopback_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
  }
  return false;
}

std::string usage_api_base(const char* variable, const char* fallback) {
  std::string base = fallback;
  if (auto v = platform::env(variable); v && !trim_white_space(*v).empty())
    base = std::string(trim_white_space(*v));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool usage_api_base_allowed(const std::string& base) {
  auto url = boost::urls::parse_absolute_uri(base);
  if (!url) return false;
  std::string scheme = base::ascii_lower(std::string(url->scheme()));
  if (scheme == "https") return url->has_authority() && !url->host().empty();
  if (scheme != "http") return false;
  return loopback_host(base::ascii_lower(std::string(url->encoded_host())));
}

asio::awaitable<UsageHttpReply> usage_http_send(UsageHttpRequest request) {
  UsageHttpReply out;
  if (!usage_api_base_allowed(request.base)) {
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
