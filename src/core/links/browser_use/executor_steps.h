// The pieces the browser tools share: argument readers (a value of another
// JSON type counts as absent), the closing snapshot, the blocked-site check
// of the page's address, and the reading and element tools.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/browser_use/cdp_channel.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::core {

const std::string* arg_string(const base::codec::Value& args, std::string_view key);
std::optional<double> arg_number(const base::codec::Value& args, std::string_view key);
bool arg_true(const base::codec::Value& args, std::string_view key);
std::string json_literal(std::string_view text);
boost::asio::awaitable<void> browser_sleep(std::chrono::milliseconds d);

// A blocked origin sends the page to about:blank and fails with
// "site_blocked: ...".
boost::asio::awaitable<base::Status> check_page_origin(const CdpPage& page, std::string_view origin);
std::string origin_of(std::string_view url);
// check_page_origin on the page's address as the browser holds it (for a
// load the browser refused, the refused address).
boost::asio::awaitable<base::Status> check_page_address(const CdpPage& page);
// The selected tab, once its address is known not to be blocked: no tool
// reads, types into or acts on a page of a blocked site.
boost::asio::awaitable<base::Result<std::pair<uint64_t, CdpPage>>> select_page_to_act(
    const base::codec::Value& args);

// The snapshot a page tool ends with, with `done` added when given; the
// tab's url and title are refreshed from it.
boost::asio::awaitable<base::Result<base::codec::Value>> closing_snapshot(
    uint64_t tab_id, const CdpPage& page, const base::codec::Value& args,
    std::optional<std::string> done = std::nullopt);

// A number in plain decimal notation, the shortest that reads back (600,
// -600, 12.5).
std::string plain_number(double v);

boost::asio::awaitable<base::Result<base::codec::Value>> tool_snapshot(const base::codec::Value& args);
boost::asio::awaitable<base::Result<base::codec::Value>> tool_read(const base::codec::Value& args);
boost::asio::awaitable<base::Result<base::codec::Value>> tool_click(const base::codec::Value& args);
boost::asio::awaitable<base::Result<base::codec::Value>> tool_type(const base::codec::Value& args);
boost::asio::awaitable<base::Result<base::codec::Value>> tool_key(const base::codec::Value& args);
boost::asio::awaitable<base::Result<base::codec::Value>> tool_scroll(const base::codec::Value& args);
boost::asio::awaitable<base::Result<base::codec::Value>> tool_select(const base::codec::Value& args);

}  // namespace mirvane::core
