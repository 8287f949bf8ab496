// The headless browser's own commands over its DevTools connection: its
// version document, opening a page and closing one.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_host/cdp_pipe.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::core {

// Browser.getVersion within `limit`, as the version document the page identity
// is built from ({"Browser": product, "User-Agent": user agent}); none on
// any failure.
boost::asio::awaitable<std::optional<base::codec::Value>> browser_version(
    std::shared_ptr<CdpPipe> browser, std::chrono::milliseconds limit = std::chrono::seconds(2));

// Target.createTarget on about:blank within 5 s: the new page's target id.
boost::asio::awaitable<base::Result<std::string>> browser_new_page(std::shared_ptr<CdpPipe> browser);

// Target.closeTarget within 2 s; every outcome is ignored.
boost::asio::awaitable<void> browser_close_target(std::shared_ptr<CdpPipe> browser, std::string target_id);

}  // namespace mirvane::core
