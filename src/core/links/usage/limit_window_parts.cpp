#include "core/links/usage/limit_window_parts.h"

#include "base/codec/parse.h"
#include "base/files.h"
#include "platform/home_dir.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace mirvane::core {

namespace codec = base::codec;

std::optional<double> usage_number(const codec::Value* value) {
  if (!value) return std::nullopt;
  if (value->is_f64()) return value->as_f64();
  if (value->is_u64()) return static_cast<double>(value->as_u64());
  if (value->is_i64()) return static_cast<double>(value->as_i64());
  return std::nullopt;
}

std::optional<int64_t> usage_i64(const codec::Value* value) {
  if (!value) return std::nullopt;
  if (value->is_i64()) return value->as_i64();
  if (value->is_u64() && value->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(value->as_u64());
  return std::nullopt;
}

void set_used_share(LimitWindow& window, double used) {
  window.used_pct = std::clamp(used, 0.0, 100.0);
  window.remaining_pct = std::clamp(100.0 - window.used_pct, 0.0, 100.0);
}

void set_remaining_share(LimitWindow& window, double remaining) {
  window.remaining_pct = std::clamp(remaining, 0.0, 100.0);
  window.used_pct = std::clamp(100.0 - window.remaining_pct, 0.0, 100.0);
}

std::filesystem::path usage_user_home() {
  auto h = platform::home_dir();
  return h.ok() ? std::move(h).value() : std::filesystem::path();
}

base::Result<codec::Value> read_json_file(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text.ok()) return std::move(text).error();
  return codec::parse(*text);
}

}  // namespace mirvane::core
