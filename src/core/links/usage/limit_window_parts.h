// Small pieces every live-limit reader shares: JSON numbers and the used and
// remaining shares of a window.
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/usage_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// A JSON number (integer or fraction) as a double; none for anything else.
std::optional<double> usage_number(const base::codec::Value* value);

// A JSON integer that fits a signed 64-bit value.
std::optional<int64_t> usage_i64(const base::codec::Value* value);

// `used_pct` = `used` clamped to 0..100, `remaining_pct` the rest.
void set_used_share(LimitWindow& window, double used);
// `remaining_pct` = `remaining` clamped to 0..100, `used_pct` the rest.
void set_remaining_share(LimitWindow& window, double remaining);

// HOME, else USERPROFILE, else the empty path.
std::filesystem::path usage_user_home();

// The whole file parsed as one JSON value (white space around it allowed).
base::Result<base::codec::Value> read_json_file(const std::filesystem::path& path);

}  // namespace mirvane::core
