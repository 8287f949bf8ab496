// The client of the gateway's loopback `/v1` API, on the programs' HTTP
// client (base/http). Requests go straight to a loopback address: no proxy
// (it would carry the bearer token off the machine), no redirects, a total
// time limit per request, reply bodies of at most 16 MiB (a longer one
// counts as unread) and error texts that quote at most 4 KiB of a body.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_records.h"
#include "core/links/jovix/jovix_sidecar.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::jovix {

enum class HttpMethod { get, post, del };

inline constexpr std::chrono::seconds kDefaultCallLimit{30};
inline constexpr std::chrono::seconds kSendLimit{60};
inline constexpr std::chrono::seconds kAckLimit{10};
inline constexpr std::chrono::seconds kTypingLimit{10};
inline constexpr std::chrono::seconds kLoginPollLimit{25};
inline constexpr std::size_t kReplyBodyLimit = 16u << 20;
inline constexpr std::size_t kErrorBodyQuote = 4096;

// One reply as it came: the status, the body (empty when it could not be
// read whole) and its content type.
struct GatewayReply {
  unsigned status = 0;
  std::string body;
  std::string content_type;
  std::string content_disposition;
  // The body was read to its end.
  bool complete = false;
  // The body was longer than the exchange's limit (and is empty).
  bool too_long = false;
};

// "Mirvane/<version>".
std::string jovix_user_agent();

// `text` as one percent-encoded path segment; gateway ids pass unchanged.
std::string jovix_path_segment(std::string_view text);

// One exchange with the gateway.
struct Exchange {
  HttpMethod method = HttpMethod::get;
  // After the endpoint's address, e.g. "/v1/accounts".
  std::string path;
  // Compact JSON, sent with its content type when given.
  std::optional<std::string> body;
  // The whole exchange, from connecting to the last body byte.
  std::chrono::milliseconds limit{kDefaultCallLimit};
  // Empty sends no Accept header.
  std::string accept = "application/json";
  std::size_t body_limit = kReplyBodyLimit;
  // The body's bytes as they came; otherwise invalid UTF-8 is replaced.
  bool raw = false;
};

// Sends `x` with the endpoint's bearer token. Fails only when the gateway
// could not be reached ("could not reach jovix at <address>" over the
// transport error); any status is a reply.
boost::asio::awaitable<base::Result<GatewayReply>> jovix_exchange(SidecarEndpoint endpoint, Exchange x);

// A request of the calls below. Build it in a named variable: g++ 12
// destroys temporaries of a co_await expression twice.
struct GatewayCall {
  HttpMethod method = HttpMethod::get;
  std::string path;
  std::optional<base::codec::Value> body;
  std::optional<std::chrono::milliseconds> limit;
};
GatewayCall gateway_call(HttpMethod method, std::string path, std::optional<base::codec::Value> body = {},
                         std::optional<std::chrono::milliseconds> limit = {});

// The error of a reply outside 200-299: "<code>: <message>" from the
// gateway's error body, else "jovix HTTP <status>: <trimmed body>".
base::Error jovix_reply_error(unsigned status, std::string_view body);

// A 2xx reply read as T ("invalid JSON from jovix <path>: <body>" over the
// reader's error), or the reply's error.
template <class T>
base::Result<T> jovix_read_reply(const std::string& path, const GatewayReply& reply);

// One request with a general JSON reply.
boost::asio::awaitable<base::Result<base::codec::Value>> jovix_call_json(SidecarEndpoint endpoint,
                                                                         GatewayCall call);

// One request whose 2xx reply is read as T.
template <class T>
boost::asio::awaitable<base::Result<T>> jovix_call_record(SidecarEndpoint endpoint, GatewayCall call);

// The settings overview; never fails (gateway failures go to last_error).
boost::asio::awaitable<Overview> jovix_overview();
PublicConfig jovix_public_config(const Config& config);

boost::asio::awaitable<base::Result<StartLink>> jovix_create_link(SidecarEndpoint endpoint,
                                                                  std::string account_id,
                                                                  std::string data,
                                                                  uint64_t ttl_seconds);
boost::asio::awaitable<base::Result<SendMessageResp>> jovix_send_message(SidecarEndpoint endpoint,
                                                                         SendMessageReq req);
boost::asio::awaitable<base::Status> jovix_ack_event(SidecarEndpoint endpoint, std::string event_id);

// ------------------------------------------------------------ templates --

namespace detail {
// The body as text for an error message: at most kErrorBodyQuote bytes, cut
// at a character.
std::string quoted_body(std::string_view body);
std::string encode_body(const base::codec::Value& body);
}  // namespace detail

template <class T>
base::Result<T> jovix_read_reply(const std::string& path, const GatewayReply& reply) {
  if (reply.status < 200 || reply.status > 299) return jovix_reply_error(reply.status, reply.body);
  auto read = base::codec::from_json<T>(reply.body);
  if (!read.ok()) {
    return std::move(read).error().context(
        "invalid JSON from jovix " + path + ": " + detail::quoted_body(reply.body));
  }
  return std::move(read).value();
}

template <class T>
boost::asio::awaitable<base::Result<T>> jovix_call_record(SidecarEndpoint endpoint, GatewayCall call) {
  Exchange x;
  x.method = call.method;
  x.path = call.path;
  if (call.body) x.body = detail::encode_body(*call.body);
  x.limit = call.limit.value_or(kDefaultCallLimit);
  auto reply = co_await jovix_exchange(std::move(endpoint), std::move(x));
  if (!reply.ok()) co_return std::move(reply).error();
  co_return jovix_read_reply<T>(call.path, *reply);
}

}  // namespace mirvane::core::jovix
