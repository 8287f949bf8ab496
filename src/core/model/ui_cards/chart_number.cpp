/*
 * Shortens a chart value by size: millions, then tens of thousands, then whole numbers, then one
 * decimal.
 */
#include "core/model/ui_cards/chart_number.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace mirvane::core {

std::string format_chart_number(double x) {
  const double magnitude = std::fabs(x);
  if (magnitude >= 1'000'000.0) return fmt::format("{:.1f}M", x / 1'000'000.0);
  if (magnitude >= 10'000.0) return fmt::format("{:.1f}k", x / 1'000.0);
  const double whole = std::round(x);  // halves away from zero
  // The tolerance absorbs floating-point noise, and the integer cast prints -0.0000001 as 0.
  if (std::fabs(x - whole) <= 0.000001) return fmt::format("{}", static_cast<int64_t>(whole));
  return fmt::format("{:.1f}", x);
}

}  // namespace mirvane::core
