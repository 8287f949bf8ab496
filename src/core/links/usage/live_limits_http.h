// The one request a provider section of the live-limit refresh sends: a new
// client per request, 8 seconds for the whole exchange, no retry, no
// redirect, no proxy, at most 4 MiB of answer.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

struct UsageHttpRequest {
  std::string method = "GET";
  std::string base;  // the provider's base address, from usage_api_base
  std::string path;  // begins with "/"
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
};

// How an exchange ended: no answer (`network_error`, the whole text for the
// user), or a status with the body parsed when the status is 2xx.
struct UsageHttpReply {
  std::string network_error;  // set when no status arrived
  long status = 0;
  std::string retry_after;     // the "retry-after" header's value, "" when none
  base::Result<base::codec::Value> json = base::codec::Value();  // only for 2xx
};

// The base address of a provider's usage service: the environment variable
// `variable` when it is set and not blank, else `fallback`; trailing "/"
// dropped.
std::string usage_api_base(const char* variable, const char* fallback);

boost::asio::awaitable<UsageHttpReply> usage_http_send(UsageHttpRequest request);

// The parsed body of a 2xx reply; else the failure text for the user: the
// network error, "<service> returned HTTP <status>", or why the body does
// not read.
base::Result<base::codec::Value> usage_reply_body(UsageHttpReply reply, std::string_view service);

}  // namespace mirvane::core
