// Codex's live limits: the ChatGPT sign-in the Codex CLI stored, and the
// ChatGPT backend's usage service (base address MIRVANE_USAGE_CODEX_BASE,
// default https://chatgpt.com).
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/live_limits.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct CodexCredentials {
  std::string access_token;
  std::optional<std::string> account_id;
};

// auth.json in CODEX_HOME, in ~/.codex, then in the agent daemon's isolated
// Codex home; the first with a non-empty tokens.access_token.
std::optional<CodexCredentials> codex_read_credentials();

// The windows of the usage answer: main primary and secondary, then each
// additional limit's two; `now` dates "reset_after_seconds".
std::vector<LimitWindow> codex_parse_usage(const base::codec::Value& answer, int64_t now);

boost::asio::awaitable<LiveReading> fetch_codex_limits(int64_t now);

}  // namespace mirvane::core
