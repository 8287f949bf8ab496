/*
 * Turns typed schedule texts into numbers and picks the unit in which an interval is displayed.
 * Durations are read in a single pass, while a date and a time of day are parsed separately,
 * joined into one local date-time and only then resolved to Unix seconds in a zone. The variant
 * for the machine's own zone looks up the zone name and follows the same path. Unreadable input
 * comes back as an empty optional, and the digit readers check for overflow at each step instead
 * of wrapping.
 */
#include "core/model/tasks/schedule_text.h"

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "core/model/tasks/zone_time.h"
#include "platform/local_zone.h"

namespace mirvane::core {

std::optional<uint64_t> schedule_parse_duration(std::string_view text) {
  std::string_view s = base::trim_unicode_space(text);
  if (s.empty()) return std::nullopt;
  uint64_t total = 0;
  size_t i = 0;
  while (i < s.size()) {
    uint64_t value = 0;
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
          __builtin_add_overflow(value, static_cast<uint64_t>(s[i] - '0'), &value))
        return std::nullopt;
    }
    // Rejects a group with no digits, such as "m" or the space in "1h 30m", and digits with no
    // unit after them, such as "10". It also guarantees that s[i] below is inside the text.
    if (i == start || i == s.size()) return std::nullopt;
    uint64_t unit = 0;
    switch (s[i]) {
      case 'h': unit = 3600; break;
      case 'm': unit = 60; break;
      case 's': unit = 1; break;
      default: return std::nullopt;
    }
    ++i;
    uint64_t part = 0;
    // Both steps can overflow even when the digits fit: 5124095576030432h times 3600 is just above
    // the 64-bit limit. Groups simply add up, so 1h30m is 3600 + 1800 = 5400, and repeated units
    // are accepted.
    if (__builtin_mul_overflow(value, unit, &part) || __builtin_add_overflow(total, part, &total))
      return std::nullopt;
  }
  return total;
}

namespace {

// An unsigned decimal with an optional leading "+"; none on any other
// character or when it does not fit.
std::optional<uint64_t> read_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}

// A "%Y-%m-%d" date that names a real calendar day.
std::optional<LocalDateTime> read_date(std::string_view s) {
  // A leading minus belongs to the year, so the search for the first separator starts after it.
  auto dash1 = s.find('-', s.empty() || s.front() != '-' ? 0 : 1);
  if (dash1 == std::string_view::npos) return std::nullopt;
  auto dash2 = s.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  auto year_text = s.substr(0, dash1);
  bool negative = !year_text.empty() && year_text.front() == '-';
  if (negative) year_text.remove_prefix(1);
  auto y = read_unsigned(year_text);
  auto m = read_unsigned(s.substr(dash1 + 1, dash2 - dash1 - 1));
  auto d = read_unsigned(s.substr(dash2 + 1));
  // These bounds come before the casts below, which keeps the narrowing lossless, and the month
  // must be valid before its length is asked for.
  if (!y || !m || !d || *y > 262143 || *m < 1 || *m > 12) return std::nullopt;
  int64_t year = negative ? -static_cast<int64_t>(*y) : static_cast<int64_t>(*y);
  if (*d < 1 || *d > base::days_in_month(year, static_cast<unsigned>(*m))) return std::nullopt;
  LocalDateTime l;
  l.year = year;
  l.month = static_cast<unsigned>(*m);
  l.day = static_cast<unsigned>(*d);
  return l;
}

}  // namespace

std::optional<std::pair<unsigned, unsigned>> parse_time_of_day(std::string_view text) {
  std::string_view s = base::trim_unicode_space(text);
  auto colon = s.find(':');
  // The length is counted in characters, not digits, so "+9:+5" passes as 9:05 while "9:3" and
  // "9:300" do not.
  if (colon == std::string_view::npos || colon == 0 || s.size() - colon - 1 != 2)
    return std::nullopt;
  auto h = read_unsigned(s.substr(0, colon));
  auto m = read_unsigned(s.substr(colon + 1));
  if (!h || !m || *h >= 24 || *m >= 60) return std::nullopt;
  return std::pair{static_cast<unsigned>(*h), static_cast<unsigned>(*m)};
}

std::optional<int64_t> zoned_date_time_to_unix(std::string_view zone, std::string_view date,
                                               std::string_view time) {
  auto day = read_date(base::trim_unicode_space(date));
  auto hm = parse_time_of_day(time);
  if (!day || !hm) return std::nullopt;
  day->hour = hm->first;
  day->minute = hm->second;
  return zone_local_to_unix(zone, *day);
}

std::optional<int64_t> local_date_time_to_unix(std::string_view date, std::string_view time) {
  return zoned_date_time_to_unix(local_timezone_or_utc(), date, time);
}

std::pair<uint64_t, IntervalUnit> interval_to_count_and_unit(uint64_t n) {
  // Larger units are tried first, because a whole number of days is also a whole number of hours.
  // For example, 90000 is no multiple of 86400 and becomes 25 hours, and 86460 falls through to
  // 1441 minutes.
  if (n >= 86400 && n % 86400 == 0) return {n / 86400, IntervalUnit::Days};
  if (n >= 3600 && n % 3600 == 0) return {n / 3600, IntervalUnit::Hours};
  uint64_t minutes = n / 60;
  return {minutes < 1 ? 1 : minutes, IntervalUnit::Minutes};
}

std::string local_timezone_or_utc() {
  auto name = platform::local_zone_name();
  // A name that the zone data does not know is replaced too, so callers get a name they can
  // resolve.
  if (!name || !zone_known(*name)) return "UTC";
  return *name;
}

}  // namespace mirvane::core
