// RFC 3339 date-times: "2026-12-03T09:00:00+08:00".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base {

// The instant of an RFC 3339 date-time, in whole Unix seconds (a fraction
// is dropped toward the earlier second). "T" may be "t" or a space, "Z" may
// be "z"; the offset is "Z" or "+HH:MM"/"-HH:MM". None for anything else,
// including an impossible date or time.
std::optional<int64_t> rfc3339_parse(std::string_view text);

// `unix` written with the given offset from UTC in seconds:
// year-month-dayTHH:MM:SS and the offset as "+HH:MM" (a zero offset is
// "+00:00", never "Z"). Offsets that are not whole minutes lose their
// seconds. None when the year falls outside 0-9999.
std::optional<std::string> rfc3339_format(int64_t unix, int32_t offset_seconds);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t days, int64_t& y, unsigned& m, unsigned& d);
// The number of days in a month of a year.
unsigned days_in_month(int64_t y, unsigned m);

}  // namespace mirvane::base
