// The browser tools' names and the checks on their `url` argument.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace mirvane::core {

// The canonical tool name of an action word ("goto", "shot", "browser_click").
base::Result<std::string_view> browser_tool_for_action(std::string_view action);

// The `url` argument of open and navigate, checked (http or https only, not
// a blocked site) and written as browsers write it.
base::Result<std::string> normalize_browser_url(std::string_view url);

// "site_blocked: {origin} is blocked by Mirvane automation policy"
std::string site_blocked_message(std::string_view origin);

}  // namespace mirvane::core
