// Claude's live limits: the Claude.ai sign-in Claude Code stored, and
// Anthropic's OAuth usage service (base address MIRVANE_USAGE_CLAUDE_BASE,
// default https://api.anthropic.com). A 429 answer ends as "rate limited"
// with the provider's wait; the refresh owns the back-off.
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/live_limits.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// Blocking. .credentials.json in CLAUDE_CONFIG_DIR, ~/.claude and the agent
// daemon's isolated Claude home: the token expiring last, a later file on
// equal expiry.
std::optional<std::string> claude_read_access_token();

// Session, Weekly, the named weekly windows by name, Extra usage.
std::vector<LimitWindow> claude_parse_usage(const base::codec::Value& answer);

// The seconds of a "retry-after" value: a signed decimal integer between
// white space; 60 for anything else (an empty value, a date, a fraction).
int64_t claude_retry_after_seconds(std::string_view value);

boost::asio::awaitable<LiveReading> fetch_claude_limits();

}  // namespace mirvane::core
