/*
 * Reads the thread number out of a session name by cutting the digits between the fixed prefix and
 * the next colon.
 */
#include "core/model/threads/session_name.h"

#include "base/ascii.h"

namespace mirvane::core {

std::optional<std::uint64_t> session_name_thread(std::string_view name) {
  constexpr std::string_view kPrefix = "mirvane:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view digits = name.substr(0, colon);
  // Admits plain digits alone, so a sign as in "+17" gives none.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return base::parse_u64_decimal(digits);
}

}  // namespace mirvane::core
