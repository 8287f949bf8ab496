// A URL split into its parts by the client's own parser (libcurl's), so that
// a check of an address and the request later made to it agree on what it
// names.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>

namespace mirvane::base::http {

struct UrlParts {
  std::string scheme;  // lower-case; empty without one
  std::string host;    // empty without one
  // Present when the URL holds them (possibly empty, as in "http://@host").
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> fragment;
};

// Fails with the parser's words ("Malformed input to a URL function" and
// the like). A scheme the client does not speak is refused unless
// `any_scheme` is set.
Result<UrlParts> split_url(const std::string& text, bool any_scheme = false);

}  // namespace mirvane::base::http
