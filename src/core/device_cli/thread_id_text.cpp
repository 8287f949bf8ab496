/*
 * Reads a thread id strictly: one optional plus sign, then decimal digits only, within 64 bits.
 */
#include "core/device_cli/thread_id_text.h"

#include "core/i18n/i18n.h"

#include <limits>

namespace mirvane::core {

std::optional<std::uint64_t> thread_id_from_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly the maximum and passes, while
    // 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

base::Result<std::uint64_t> parse_thread_id(std::string_view text) {
  if (auto id = thread_id_from_text(text)) return *id;
  return base::Error(
      i18n_translate_fmt("{text} is not a thread id (see `mirvane threads`)", {{"text", text}}));
}

}  // namespace mirvane::core
