// The texts people type for schedules, and the numbers a schedule stores:
// durations such as 1h30m, times of day such as 09:30, local dates with a
// time, interval counts for the task editor, and the machine's zone name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::core {

// Seconds of a duration text: one or more groups of ASCII digits followed
// by one of h, m, s, with nothing between the groups (white space around
// the whole text is ignored). None for anything else and on overflow.
std::optional<uint64_t> schedule_parse_duration(std::string_view text);

// (hour 0-23, minute 0-59) of "H:MM"-like text: any number of digits
// before the colon, exactly two characters after it, each part an unsigned
// number with an optional "+". None otherwise.
std::optional<std::pair<unsigned, unsigned>> parse_time_of_day(std::string_view text);

// The instant at which the machine's clocks read the date ("%Y-%m-%d") and
// the time of day (seconds 0): the earlier one when the clock was set back,
// none when the time was skipped or the texts do not read.
std::optional<int64_t> local_date_time_to_unix(std::string_view date, std::string_view time);
// The same in a named zone.
std::optional<int64_t> zoned_date_time_to_unix(std::string_view zone, std::string_view date,
                                               std::string_view time);

// How the task editor shows an interval.
enum class IntervalUnit { Minutes = 0, Hours = 1, Days = 2 };
// Whole days, else whole hours, else minutes (rounded down, at least 1).
std::pair<uint64_t, IntervalUnit> interval_to_count_and_unit(uint64_t seconds);

// The IANA name of the machine's zone, or "UTC" when it cannot be read.
std::string local_timezone_or_utc();

}  // namespace mirvane::core
