/*
 * Converts between wall-clock readings in a named zone and Unix seconds, using the date library.
 * Both directions look the zone up by name first and treat an unknown one as no answer. Exceptions
 * from the library's lookups are caught here and become empty results, so callers test the
 * optionals instead.
 */
#include "core/model/tasks/zone_time.h"

#include "base/rfc3339.h"

#include <date/tz.h>

#include <chrono>
#include <exception>
#include <string>

namespace mirvane::core {

namespace {

using std::chrono::seconds;

// locate_zone throws for a name it does not have; that becomes null here.
const date::time_zone* find_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(std::string(name));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Counts the reading as if it were UTC; the caller then subtracts the zone's offset to get the
// real instant.
int64_t local_seconds(const LocalDateTime& l) {
  return base::days_from_civil(l.year, l.month, l.day) * 86400 + l.hour * 3600 + l.minute * 60 +
         l.second;
}

}  // namespace

bool zone_known(std::string_view zone) { return find_zone(zone) != nullptr; }

LocalInstants zone_local_instants(std::string_view zone, const LocalDateTime& local) {
  const date::time_zone* tz = find_zone(zone);
  if (!tz) return {};
  const int64_t ls = local_seconds(local);
  try {
    date::local_seconds when{seconds(ls)};
    auto info = tz->get_info(when);
    switch (info.result) {
      case date::local_info::unique:
        return {ls - info.first.offset.count(), std::nullopt};
      case date::local_info::ambiguous:
        // The first offset is the one before the clocks went back, the larger of the two, so its
        // instant is earlier: with +02:00 and then +01:00, the second comes 3600 seconds later.
        return {ls - info.first.offset.count(), ls - info.second.offset.count()};
      case date::local_info::nonexistent:
        // The period after the jump begins at the first instant that follows the gap.
        return {std::nullopt, std::nullopt, info.second.begin.time_since_epoch().count()};
    }
  } catch (const std::exception&) {
  }
  return {};
}

std::optional<int64_t> zone_local_to_unix(std::string_view zone, const LocalDateTime& local) {
  return zone_local_instants(zone, local).first;
}

std::optional<ZonedReading> zone_reading_at(std::string_view zone, int64_t unix) {
  const date::time_zone* tz = find_zone(zone);
  if (!tz) return std::nullopt;
  try {
    auto info = tz->get_info(date::sys_seconds{seconds(unix)});
    ZonedReading r;
    r.offset = static_cast<int32_t>(info.offset.count());
    int64_t local = unix + r.offset;
    // Rounds down where plain division would round towards zero, so secs stays within 0 to 86399
    // before 1970 too: local -1 gives day -1 and second 86399, which is 23:59:59.
    int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    int64_t secs = local - days * 86400;
    base::civil_from_days(days, r.local.year, r.local.month, r.local.day);
    r.local.hour = static_cast<unsigned>(secs / 3600);
    r.local.minute = static_cast<unsigned>(secs / 60 % 60);
    r.local.second = static_cast<unsigned>(secs % 60);
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace mirvane::core
