// Every request to the connector service: the request context (target,
// bearer token, account headers, external user id), the two readiness
// guards, URL building, the one shared HTTP client (60 s per request, no
// redirects, "Mirvane/<version>") and the request pipeline that turns a
// reply into the caller's record or into an error of a fixed shape.
//
// A connector-service error is carried as an error value whose message is
// the `ApiError`'s display form. The bearer token is never logged or put in
// an error.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/links/connectors/pelluro_config.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::base::http {
class Client;
}

namespace mirvane::core::pelluro {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Segments = std::vector<std::string>;

struct RequestContext {
  std::string base_url;  // an origin, no trailing "/"
  Segments path_prefix;
  std::string bearer_token;
  Pairs extra_headers;
  std::string external_user_id;
};

// A reply that arrived but is no success, or whose body is not JSON.
struct ApiError {
  uint16_t status = 0;
  std::string code;
  std::string message;
  std::optional<codec::Value> details;
};

// The display form: "code: message", the upstream message, the result's
// text contents, and a hint for some codes.
std::string pelluro_api_error_text(const ApiError& e);
base::Error pelluro_api_error(const ApiError& e);

inline constexpr std::string_view kUnexpectedFormat = "Unexpected response format from Pelluro.";

base::Result<RequestContext> pelluro_require_ready();
base::Result<RequestContext> pelluro_require_connected();
base::Result<RequestContext> pelluro_make_context(const Config& config,
                                                  const std::optional<Credential>& credential,
                                                  bool custom);
base::Result<RequestContext> pelluro_custom_target(std::string_view base_url, std::string_view api_key,
                                                   std::string_view user_id);
base::Result<RequestContext> pelluro_cloud_target(const Credential& credential);

base::Result<std::string> pelluro_build_url(const RequestContext& ctx, const Segments& segments,
                                            const Pairs& query);

const base::http::Client& pelluro_http_client();

// A reply body as text: the declared charset (Latin-1 family) or UTF-8,
// bytes that do not decode replaced by U+FFFD.
std::string pelluro_decode_body(std::string_view body, std::string_view content_type);

// One exchange; the parsed JSON of a 2xx reply.
boost::asio::awaitable<base::Result<codec::Value>> pelluro_request_value(
    const RequestContext& ctx, std::string method, Segments segments, Pairs query,
    std::optional<codec::Value> body);

// A reply value decoded as T, or the response-format error with the
// decoder's message as its cause.
template <class T>
base::Result<T> pelluro_decode(codec::Value v) {
  auto r = codec::from_value<T>(std::move(v));
  if (!r.ok()) return std::move(r).error().context(std::string(kUnexpectedFormat));
  return r;
}

template <class T>
boost::asio::awaitable<base::Result<T>> pelluro_request(const RequestContext& ctx, std::string method,
                                                        Segments segments, Pairs query,
                                                        std::optional<codec::Value> body) {
  auto v = co_await pelluro_request_value(ctx, std::move(method), std::move(segments),
                                          std::move(query), std::move(body));
  if (!v.ok()) co_return std::move(v).error();
  co_return pelluro_decode<T>(std::move(v).value());
}

boost::asio::awaitable<base::Result<ConnectionInfo>> pelluro_fetch_connection(
    const RequestContext& ctx, std::string method, Segments segments, Pairs query,
    std::optional<codec::Value> body);

}  // namespace mirvane::core::pelluro
