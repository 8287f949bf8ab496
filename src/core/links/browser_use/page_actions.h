// The page operations the browser tools are built from: navigating under the
// browser's identity, a left click, one key press, a screenshot, and the
// page snapshot that numbers the interactive elements.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_use/cdp_channel.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// Page.navigate, then up to 8 s for the page to become interactive.
boost::asio::awaitable<base::Status> cdp_navigate(std::optional<base::codec::Value> user_agent_override,
                                                  CdpPage page, std::string url);
boost::asio::awaitable<base::Status> cdp_click(CdpPage page, double x, double y);
boost::asio::awaitable<base::Status> cdp_press_key(CdpPage page, std::string key);
// The viewport as PNG, base64.
boost::asio::awaitable<base::Result<std::string>> cdp_screenshot(CdpPage page);

// The key code of a key name ("Enter" 13, ...); 0 for names outside the table.
int key_code_for(std::string_view key);

// The snapshot object of a page (url, origin, title, elements, truncated,
// headings, tree, tab_id, state_id, and images when asked for). What the
// page returns that is not an object comes back unchanged.
boost::asio::awaitable<base::Result<base::codec::Value>> page_snapshot(CdpPage page,
                                                                       uint64_t tab_id, bool screenshot);

// The script that numbers a page's elements and returns the snapshot text.
extern const char* const kSnapshotScript;

// The page's value as JSON text parsed, or an empty object when it is not a
// text; text that does not parse gives `bad`.
base::codec::Value parse_page_json(const base::codec::Value& value, base::codec::Value bad);

}  // namespace mirvane::core
