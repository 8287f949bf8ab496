// Outbound HTTP(S) of the daemon (update checks, release downloads, file
// uploads), through the programs' one HTTP client. Blocking: call from the
// blocking pool.
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct HttpOptions {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{300};
  // 0: redirects are not followed.
  long max_redirects = 0;
  std::optional<std::string> user_agent;
  // Bodies larger than this fail the request.
  uint64_t max_body = 64u << 20;
  // Whether the body is read at all.
  bool read_body = true;
  // Extra request headers, each "Name: value".
  std::vector<std::string> headers;
  // When set, the body is handed over piece by piece instead of kept (within
  // `max_body` still); returning false ends the request with an error.
  std::function<bool(std::string_view)> on_chunk;
};

struct HttpReply {
  unsigned status = 0;
  std::optional<std::string> location;
  // Where a redirect not followed points, resolved against the request's
  // address.
  std::optional<std::string> redirect_url;
  std::string body;
};

// GET `url`. A transport failure is an error carrying the client's message.
mirvane::base::Result<HttpReply> http_get(const std::string& url, const HttpOptions& options);

// PUT `body` to `url`; the reply body is not read. Transport failures are
// worded "timed out", "could not connect" or "request failed"; "no HTTP
// client" when none can be made.
mirvane::base::Result<HttpReply> http_put_bytes(const std::string& url, std::string_view body,
                                                const HttpOptions& options);

}  // namespace zorbel
