// Cron expressions: five fields (minute, hour, day of month, month, day of
// week) with "*", lists, ranges, steps, month and weekday names, and the
// nicknames @yearly, @annually, @monthly, @weekly, @daily and @hourly.
// When both day fields are restricted, a day matches when either does.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

struct CronPattern {
  std::bitset<60> minutes;
  std::bitset<24> hours;
  std::bitset<32> days;      // 1-31
  std::bitset<13> months;    // 1-12
  std::bitset<7> weekdays;   // 0 = Sunday
  bool days_restricted = false;
  bool weekdays_restricted = false;
  // The minute or the hour field starts with "*": the pattern also runs in
  // an hour that the clock repeats.
  bool runs_in_repeated_hour = false;
};

// None when the text is not an expression of the dialect.
std::optional<CronPattern> cron_parse(std::string_view text);

// The first instant strictly after `after` at which `zone`'s clocks read a
// time the pattern matches (second 0), by the long-standing cron rule for
// clock changes: matching times that the zone skips run once, at the first
// instant after the skipped stretch; a matching time that the zone repeats
// runs at its earlier instant only, unless `runs_in_repeated_hour`, when it
// runs at both. None for an unknown zone or when nothing matches within the
// next ten years.
std::optional<int64_t> cron_next(const CronPattern& pattern, std::string_view zone, int64_t after);

}  // namespace mirvane::core
