/*
 * Turns usage figures into short display texts: percentages, costs, token counts, bucket labels
 * and the time until a limit resets. The functions keep no state, but the bucket labels depend on
 * the process's time zone. Values that cannot be shown sensibly, such as a NaN cost or a time out
 * of range, get a fixed or substitute text instead of an error.
 */
#include "core/links/usage/usage_format.h"

#include <fmt/format.h>

#include <limits>

#include <cmath>
#include <ctime>

namespace mirvane::core {

std::string usage_format_percent(double x) {
  if (!std::isfinite(x) || !(x > 0)) return "0%";
  if (x < 0.1) return "<0.1%";
  // From here one decimal would round to "100.0%".
  if (x >= 99.95) return "100%";
  return fmt::format("{:.1f}%", x);
}

std::string usage_group_thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    // A comma goes in where a multiple of three digits is left: in 1234567 after the 1 (six left)
    // and after the 4 (three left), giving 1,234,567.
    size_t left = digits.size() - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

std::string usage_format_cost(double x) {
  if (!std::isfinite(x) || !(x > 0)) return "$0.00";
  if (x >= 1000) {
    double whole = std::floor(x);
    double cents = std::round((x - whole) * 100);
    // Rounding can fill the dollar: 1234.999 gives 100 cents, which carry over to $1,235.00.
    if (cents >= 100) {
      whole += 1;
      cents = 0;
    }
    // Larger values might not fit in 64 bits, and the cast below would then be undefined.
    if (whole >= 1.8e19) return fmt::format("${:.2f}", x);  // past the grouped range
    return fmt::format("${}.{:02}", usage_group_thousands(static_cast<uint64_t>(whole)),
                       static_cast<int>(cents));
  }
  if (x >= 0.01) return fmt::format("${:.2f}", x);
  if (x >= 0.001) return fmt::format("${:.3f}", x);
  return "<$0.01";
}

std::string usage_compact_number(double value, const char* suffix) {
  std::string s = value < 10 ? fmt::format("{:.2f}", value)
                  : value < 100 ? fmt::format("{:.1f}", value)
                                : fmt::format("{:.0f}", value);
  // Only decimals lose their zeros: "1.50" becomes "1.5" and "2.00" becomes "2", while "100" stays
  // whole.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s + suffix;
}

std::string usage_format_tokens(uint64_t n) {
  if (n <= 999) return std::to_string(n);
  auto d = static_cast<double>(n);
  if (n <= 999'999) return usage_compact_number(d / 1e3, "K");
  if (n <= 999'999'999) return usage_compact_number(d / 1e6, "M");
  return usage_compact_number(d / 1e9, "B");
}

// Returns a long and a short label. Range 0 has hours, such as "Mar 5, 3:00 PM" and "3 PM"; the
// others have days, such as "Mar 5, 2026" and "Mar 5".
UsageBucketLabels usage_bucket_labels(uint8_t range, int64_t start) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  auto t = static_cast<std::time_t>(start);
  // Fails when the year does not fit in `tm`; the current time then stands in.
  if (!localtime_r(&t, &tm)) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &tm);
  }
  const char* month = kMonths[tm.tm_mon % 12];
  if (range != 0) {
    return {fmt::format("{} {}, {}", month, tm.tm_mday, tm.tm_year + 1900),
            fmt::format("{} {}", month, tm.tm_mday)};
  }
  int h = tm.tm_hour;
  // Hours 0 and 12 both read 12, told apart by AM and PM.
  int clock = h % 12 == 0 ? 12 : h % 12;
  const char* suffix = h < 12 ? "AM" : "PM";
  return {fmt::format("{} {}, {}:00 {}", month, tm.tm_mday, clock, suffix),
          fmt::format("{} {}", clock, suffix)};
}

std::string usage_reset_text(std::optional<int64_t> resets_at, int64_t now) {
  if (!resets_at) return {};
  // Far times from a provider: the difference saturates instead of wrapping.
  int64_t left = 0;
  if (__builtin_sub_overflow(*resets_at, now, &left))
    left = *resets_at > now ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  // Covers times already past as well.
  if (left <= 60) return "resets now";
  int64_t days = left / 86400, hours = left % 86400 / 3600, minutes = left % 3600 / 60;
  // Minutes are dropped from a day on: 90,000 seconds read "1d 1h", while 5,400 read "1h 30m".
  if (left >= 86400) return hours >= 1 ? fmt::format("{}d {}h", days, hours) : fmt::format("{}d", days);
  if (hours == 0) return fmt::format("{}m", minutes);
  return minutes >= 1 ? fmt::format("{}h {}m", hours, minutes) : fmt::format("{}h", hours);
}

}  // namespace mirvane::core
