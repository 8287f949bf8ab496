// The client's engine on libcurl: its multi interface driven by the
// client's Asio executor, and libcurl's URL parser.
#pragma once

#include "base/http/transport.h"

namespace mirvane::base::http {

const Engine& curl_engine();

// libcurl's URL parser, as `split_url` of base/http/url_parts.h.
Result<UrlParts> curl_split_url(const std::string& text, bool any_scheme);

}  // namespace mirvane::base::http
