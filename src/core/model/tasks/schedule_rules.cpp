/*
 * Computes when a schedule is next due and turns typed text into a checked schedule.
 * schedule_parse supplies the machine's zone and hands over to schedule_parse_in, which normalizes
 * the text by kind, runs schedule_validate and, for one-time schedules, asks schedule_next_run
 * whether the time still lies ahead. schedule_next_run reads the stored text anew on each call and
 * gives none when it is malformed. No state is kept; callers pass in the current time, which
 * utc_now_secs can provide.
 */
#include "core/model/tasks/schedule_rules.h"

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "core/model/tasks/cron.h"
#include "core/model/tasks/schedule_text.h"
#include "core/model/tasks/zone_time.h"

#include <chrono>

namespace mirvane::core {

namespace {

// The result may point into the caller's string, so it must not outlive it.
std::string_view zone_or_utc(std::string_view zone) {
  zone = base::trim_unicode_space(zone);
  return zone.empty() ? std::string_view("UTC") : zone;
}

// "YYYY-MM-DD HH:MM[:SS]" with a space or "T", read whole.
std::optional<LocalDateTime> read_local(std::string_view s) {
  // Reads exactly n digits at a fixed position, so signs, blanks and short numbers such as "9:30"
  // are refused.
  auto num = [&](size_t at, size_t n, unsigned& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
  };
  unsigned y, mo, d, h, mi, se = 0;
  // The length test has to come first: it makes the fixed positions up to s[15] valid, and s[16]
  // is read only for the 19-character form.
  if (!(s.size() == 16 || s.size() == 19) || !num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) ||
      s[7] != '-' || !num(8, 2, d) || (s[10] != ' ' && s[10] != 'T') || !num(11, 2, h) ||
      s[13] != ':' || !num(14, 2, mi))
    return std::nullopt;
  if (s.size() == 19 && (s[16] != ':' || !num(17, 2, se))) return std::nullopt;
  // The month is checked before days_in_month is asked about it. The day limit depends on the
  // year, so 29 February passes in leap years only.
  if (mo < 1 || mo > 12 || d < 1 || d > base::days_in_month(y, mo) || h > 23 || mi > 59 ||
      se > 59)
    return std::nullopt;
  return LocalDateTime{y, mo, d, h, mi, se};
}

}  // namespace

int64_t utc_now_secs() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : s;
}

std::optional<int64_t> schedule_next_run(const Schedule& schedule, int64_t after) {
  switch (schedule.kind) {
    case ScheduleKind::Cron: {
      auto zone = zone_or_utc(schedule.timezone);
      if (!zone_known(zone)) return std::nullopt;
      auto pattern = cron_parse(schedule.expr);
      if (!pattern) return std::nullopt;
      return cron_next(*pattern, zone, after);
    }
    case ScheduleKind::At: {
      auto at = base::rfc3339_parse(schedule.expr);
      // A one-time schedule has no run left once its instant is reached; being equal to `after`
      // already counts as past.
      if (!at || *at <= after) return std::nullopt;
      return at;
    }
    case ScheduleKind::Every: {
      auto secs = schedule_parse_duration(schedule.expr);
      if (!secs) return std::nullopt;
      // A stored interval below the minimum is stretched, not refused: "1m" comes due after 300
      // seconds. New text that short is turned down in schedule_parse_in.
      uint64_t step = *secs < kMinEverySeconds ? kMinEverySeconds : *secs;
      int64_t next = 0;
      // The size test must precede the cast to a signed value; the addition is then checked as
      // well, so a huge interval gives none instead of wrapping into the past.
      if (step > static_cast<uint64_t>(INT64_MAX) ||
          __builtin_add_overflow(after, static_cast<int64_t>(step), &next))
        return std::nullopt;
      return next;
    }
  }
  return std::nullopt;
}

// Checks form only. A one-time schedule in the past and an interval under the minimum both pass
// here; schedule_parse_in tests those itself.
std::optional<std::string> schedule_validate(const Schedule& s) {
  switch (s.kind) {
    case ScheduleKind::At:
      if (!base::rfc3339_parse(s.expr)) return "Enter a date like 2026-12-01 and a time like 09:30.";
      return std::nullopt;
    case ScheduleKind::Every:
      if (!schedule_parse_duration(s.expr)) return "Enter how often as a whole number.";
      return std::nullopt;
    case ScheduleKind::Cron: {
      if (!cron_parse(s.expr)) return "That is not a cron expression like 0 9 * * 1-5.";
      auto zone = base::trim_unicode_space(s.timezone);
      // An empty zone is accepted, because schedule_next_run reads it as UTC.
      if (!zone.empty() && !zone_known(zone))
        return "The task's time zone is not known on this device.";
      return std::nullopt;
    }
  }
  return std::nullopt;
}

base::Result<Schedule> schedule_parse_in(ScheduleKind kind, std::string_view expr_text,
                                         std::optional<std::string_view> zone, int64_t now,
                                         std::string_view local_zone) {
  std::string expr(base::trim_unicode_space(expr_text));
  if (expr.empty()) return base::Error("schedule expression is required");
  Schedule s;
  s.kind = kind;
  switch (kind) {
    case ScheduleKind::Cron: {
      std::string_view z = zone ? base::trim_unicode_space(*zone) : std::string_view();
      s.expr = expr;
      // The machine's zone is written into the schedule; left empty, it would later be read as UTC
      // and the runs would shift.
      s.timezone = z.empty() ? std::string(local_zone) : std::string(z);
      break;
    }
    case ScheduleKind::At: {
      // Text that already carries an offset is stored as typed; only a local date and time is
      // rewritten below.
      if (base::rfc3339_parse(expr)) {
        s.expr = expr;
        break;
      }
      std::optional<std::string> text;
      if (auto local = read_local(expr)) {
        // The local time becomes an instant first, and the offset in force at that instant is then
        // read back. In a zone at +08:00, "2026-12-03 09:00" is stored as
        // 2026-12-03T09:00:00+08:00, which keeps its meaning if the machine's zone changes.
        if (auto instant = zone_local_to_unix(local_zone, *local))
          if (auto reading = zone_reading_at(local_zone, *instant))
            text = base::rfc3339_format(*instant, reading->offset);
      }
      if (!text)
        return base::Error(
            "invalid time (use RFC 3339 like 2026-12-03T09:00:00+08:00 or local YYYY-MM-DD HH:MM)");
      s.expr = *text;
      break;
    }
    case ScheduleKind::Every: {
      auto secs = schedule_parse_duration(expr);
      if (!secs) return base::Error("invalid interval (use a duration like 5m, 30m, 2h, 1h30m)");
      if (*secs < kMinEverySeconds) return base::Error("minimum interval is 5m (300s)");
      s.expr = expr;
      break;
    }
  }
  if (auto message = schedule_validate(s)) return base::Error(*message);
  // The expression has passed validation by now, so for this kind a none from schedule_next_run
  // can only mean that the time is not after `now`.
  if (kind == ScheduleKind::At && !schedule_next_run(s, now))
    return base::Error("one-time schedule must be in the future");
  return s;
}

base::Result<Schedule> schedule_parse(ScheduleKind kind, std::string_view expr,
                                      std::optional<std::string_view> zone, int64_t now) {
  return schedule_parse_in(kind, expr, zone, now, local_timezone_or_utc());
}

}  // namespace mirvane::core
