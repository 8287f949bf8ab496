// The usage panel's number and date texts. They are shown as they are, in
// English, in every interface language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// "12.3%", "<0.1%", "100%", "0%".
std::string usage_format_percent(double pct);
// "$12.50", "$1,234.50", "$0.004", "<$0.01", "$0.00".
std::string usage_format_cost(double dollars);
// "1,234,567".
std::string usage_group_thousands(uint64_t n);
// "999", "1.5K", "12.3K", "1M", "2.5B".
std::string usage_format_tokens(uint64_t n);
// `value` with two decimals below 10, one below 100, none from 100 on,
// trailing zeros and a trailing point removed, then `suffix`.
std::string usage_compact_number(double value, const char* suffix);

struct UsageBucketLabels {
  std::string label;        // "Dec 6, 2026" or "Dec 6, 3:00 PM"
  std::string short_label;  // "Dec 6" or "3 PM"
};
// Labels of a bucket starting at `start` in the local zone: hourly for
// range 0, daily for every other range.
UsageBucketLabels usage_bucket_labels(uint8_t range, int64_t start);

// "1d 1h", "1h 1m", "1m", "resets now"; empty without a reset time.
std::string usage_reset_text(std::optional<int64_t> resets_at, int64_t now);

}  // namespace mirvane::core
