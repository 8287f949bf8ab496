#include "zorbel/link_http/http_link.h"

#include "base/codec/parse.h"
#include "base/runtime.h"
#include "zorbel/link/hub_url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::codec::Value;

namespace {

constexpr std::string_view kUnauthorized = "unauthorized";
constexpr size_t kMaxReply = size_t(64) << 20;

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Call {
  std::atomic<bool> cancelled{false};
  std::string body_in;
  std::string reply;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* call = static_cast<Call*>(user);
  const size_t len = size * n;
  if (call->reply.size() + len > kMaxReply) {
    call->too_large = true;
    return 0;
  }
  call->reply.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Call*>(user)->cancelled.load() ? 1 : 0;
}

struct Outcome {
  std::optional<std::string> transport_error;
  HttpPostReply reply;
};

Outcome perform(const HttpLink& link, const std::string& url, std::chrono::milliseconds timeout,
                Call& call) {
  curl_init_once();
  Outcome out;
  CURL* curl = curl_easy_init();
  if (!curl) {
    out.transport_error = "cannot create an HTTP client";
    return out;
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("x-zorbel-machine-id: " + link.machine_id).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  if (link.token) headers = curl_slist_append(headers, ("Authorization: Bearer " + *link.token).c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // The proxy is ours to choose: an empty text keeps curl from reading the
  // environment itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, link.proxy ? link.proxy->c_str() : "");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body_in.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body_in.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &call);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &call);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    if (call.too_large) out.transport_error = "the reply is larger than 64 MiB";
    else out.transport_error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out.reply.status = static_cast<unsigned>(status);
    out.reply.body = std::move(call.reply);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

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
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>;
  auto ex = co_await asio::this_coro::executor;
  auto done = std::make_shared<Channel>(ex, 1);
  auto call = std::make_shared<Call>();
  call->body_in = std::move(body);
  const std::string url = link.base + path;
  mirvane::base::agent_runtime().spawn_blocking([link, url, timeout, call, done] {
    Outcome out = perform(link, url, timeout, *call);
    done->try_send(boost::system::error_code{}, std::move(out));
  });
  auto [ec, out] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    call->cancelled = true;
    co_return Error("cancelled").context(fmt::format("POST {}", path));
  }
  if (out.transport_error)
    co_return Error(redact_hub_credentials(*out.transport_error)).context(fmt::format("POST {}", path));
  co_return http_post_judge(link, path, out.reply);
}

}  // namespace zorbel
