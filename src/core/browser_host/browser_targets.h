// The headless browser's DevTools HTTP endpoint on 127.0.0.1: its version
// document, opening a page and closing a target. Each call is one fresh
// loopback exchange (no proxy, no redirects).
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

struct PageTarget {
  std::string target_id;
  // The page's DevTools WebSocket address, the one handle to drive it.
  std::string devtools_page_url;
};

// GET /json/version within 2 s: the parsed document, or none on any failure.
boost::asio::awaitable<std::optional<base::codec::Value>> devtools_version(uint16_t port);

// PUT /json/new?about:blank, falling back to GET, 5 s each.
boost::asio::awaitable<base::Result<PageTarget>> devtools_new_page(uint16_t port);

// GET /json/close/<id> within 2 s; every outcome is ignored.
boost::asio::awaitable<void> devtools_close_target(uint16_t port, std::string target_id);

}  // namespace mirvane::core
