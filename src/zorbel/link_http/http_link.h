// The HTTP endpoint of a hub link (long-poll transport): the base URL, the
// machine id, the token, and the one proxy chosen for the base URL; and
// `post_json`, the transport's one request: a POST of a JSON text that
// gives the reply's JSON value.
#pragma once

#include "base/codec/value.h"
#include "base/error.h"
#include "base/result.h"
#include "zorbel/proxy/proxy.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

struct HttpLink {
  std::string base;
  std::string machine_id;
  std::optional<std::string> token;
  // Sent through this proxy, none: directly (the client looks for no
  // proxy by itself).
  std::optional<std::string> proxy;
};

// Fails with the hub URL error, the URL target error or a proxy URL that
// is not an http proxy ("proxy <host:port>" over the reason).
mirvane::base::Result<HttpLink> http_link_new(std::string_view hub_url, std::string machine_id,
                                              std::optional<std::string> token,
                                              const EnvLookup& env);

// The refusal of the machine's credentials: a chain that holds it is
// recognised by unauthorized_in_chain.
mirvane::base::Error http_unauthorized_error(std::string_view path);
bool unauthorized_in_chain(const mirvane::base::Error& error);

// "404 Not Found" and the like (the code alone when it has no phrase).
std::string http_status_text(unsigned status);

// The pieces of a reply that post_json judges.
struct HttpPostReply {
  unsigned status = 0;
  std::string body;
};
// The reply judged as post_json does: 401 (or 403 without a token) ->
// unauthorized; other statuses outside 2xx -> "POST <path>: HTTP <status>";
// empty or blank body -> null; else the parsed JSON or
// "POST <path>: invalid JSON" over the parser's error. Replies are at most
// 64 MiB.
mirvane::base::Result<mirvane::base::codec::Value> http_post_judge(const HttpLink& link,
                                                                   std::string_view path,
                                                                   const HttpPostReply& reply);

// POSTs `body` to base + path with the machine-id header, the JSON content
// type and the bearer token when the link has one. `timeout` covers the
// whole exchange; the connect time-out is 15 s. Runs on the programs' HTTP
// client, driven by the caller's executor; cancelling the wait ends the
// request at once.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> post_json(
    const HttpLink& link, std::string path, std::string body, std::chrono::milliseconds timeout);

}  // namespace zorbel
