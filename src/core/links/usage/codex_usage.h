// Token use and rate-limit windows from Codex's session logs
// (sessions/**/*.jsonl, "token_count" events with running totals).
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/usage_file_cache.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// The events (in line order) and the latest limits of one Codex log.
CachedFileUsage read_codex_usage_file(std::FILE* file, const std::filesystem::path& path);

// The text of Codex's "credits" object: "∞" when unlimited, else a positive
// balance as a whole number with thousands grouped or with up to two
// decimals. None otherwise.
std::optional<std::string> codex_credits_text(const base::codec::Value* credits);

}  // namespace mirvane::core
