// Wall-clock time in named IANA zones, from the system's zone database.
// Every function answers for any name: an unknown zone simply has no
// answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

// A civil date and time of day, without a zone.
struct LocalDateTime {
  int64_t year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const LocalDateTime&) const = default;
};

// The zone database has this exact name (letter case matters).
bool zone_known(std::string_view zone);

// The instants at which `zone`'s clocks read `local`: one, two (the clock
// was set back; `first` is the earlier), or none (the time was skipped, or
// the zone is unknown). For a skipped time, `gap_end` is the first instant
// after the skipped stretch.
struct LocalInstants {
  std::optional<int64_t> first;
  std::optional<int64_t> second;
  std::optional<int64_t> gap_end;
};
LocalInstants zone_local_instants(std::string_view zone, const LocalDateTime& local);

// The earlier instant of `local` in `zone`, none when skipped or unknown.
std::optional<int64_t> zone_local_to_unix(std::string_view zone, const LocalDateTime& local);

// What `zone`'s clocks read at `unix`, with the offset from UTC in
// seconds. None for an unknown zone.
struct ZonedReading {
  LocalDateTime local;
  int32_t offset = 0;
};
std::optional<ZonedReading> zone_reading_at(std::string_view zone, int64_t unix);

}  // namespace mirvane::core
