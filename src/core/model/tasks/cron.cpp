/*
 * Turns a cron expression into sets of allowed values and searches a zone's calendar for the next
 * instant that fits them. cron_parse splits the text into five fields, and parse_field fills one
 * bitset per field, with value_of reading single numbers or names. cron_next then walks local
 * days, lets day_matches discard those that cannot run, and converts the remaining hour and minute
 * pairs to instants through the zone functions. Nothing is kept between calls; the CronPattern
 * carries all that the search needs.
 */
#include "core/model/tasks/cron.h"

#include "base/ascii.h"
#include "base/rfc3339.h"
#include "core/model/tasks/zone_time.h"

#include <array>
#include <string>
#include <vector>

namespace mirvane::core {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    // At the last piece `at` is npos, and substr cuts the huge count down to the end of the text.
    // Empty pieces are kept, so "1,,2" gives an empty item that value_of later refuses.
    out.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> fields_of(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    // Runs of blanks, also leading and trailing ones, yield no empty field; cron_parse relies on
    // this when it calls front() on a field.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

struct FieldSpec {
  unsigned lo, hi;
  const std::string_view* names = nullptr;  // names[k] stands for lo_name + k
  size_t name_count = 0;
  unsigned name_base = 0;
};

// Reads one number of at most three digits within lo..hi, or a name in any letter case. Longer
// numbers fall through to the names and match none.
std::optional<unsigned> value_of(std::string_view s, const FieldSpec& f) {
  if (s.empty()) return std::nullopt;
  if (s.size() <= 3 && s.front() >= '0' && s.front() <= '9') {
    unsigned v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < f.lo || v > f.hi) return std::nullopt;
    return v;
  }
  // The index plus name_base gives the value: "jan" is index 0 with base 1, so 1, while "sun" has
  // base 0 and stays 0.
  for (size_t k = 0; k < f.name_count; ++k)
    if (base::eq_ignore_ascii_case(s, f.names[k])) return static_cast<unsigned>(k) + f.name_base;
  return std::nullopt;
}

// Sets the values one field names; false when it does not read.
template <size_t N>
bool parse_field(std::string_view text, const FieldSpec& f, std::bitset<N>& out) {
  // The bits of all items are joined. A later bad item leaves earlier bits set, so the caller must
  // drop `out` when this returns false.
  for (auto item : split(text, ',')) {
    unsigned step = 1;
    auto slash = item.find('/');
    std::string_view range = item;
    bool stepped = slash != std::string_view::npos;
    if (stepped) {
      auto step_text = item.substr(slash + 1);
      if (step_text.empty() || step_text.size() > 3) return false;
      step = 0;
      for (char c : step_text) {
        if (c < '0' || c > '9') return false;
        step = step * 10 + static_cast<unsigned>(c - '0');
      }
      // A step of 0 would keep the loop below from ever advancing.
      if (step == 0) return false;
      range = item.substr(0, slash);
    }
    unsigned lo, hi;
    if (range == "*") {
      lo = f.lo;
      hi = f.hi;
    } else if (auto dash = range.find('-'); dash != std::string_view::npos) {
      auto a = value_of(range.substr(0, dash), f);
      auto b = value_of(range.substr(dash + 1), f);
      // Ranges don't wrap: "fri-sun" is 5-0 and is refused, while "5-7" is accepted because the
      // weekday field also takes 7.
      if (!a || !b || *a > *b) return false;
      lo = *a;
      hi = *b;
    } else {
      auto a = value_of(range, f);
      if (!a) return false;
      lo = *a;
      // "5/15" runs from 5 to the end of the field.
      hi = stepped ? f.hi : *a;
    }
    // For minutes, "5/20" sets 5, 25 and 45; "1-5/2" sets 1, 3 and 5. Values stay within f.hi,
    // which has to be below N, or set() throws.
    for (unsigned v = lo; v <= hi; v += step) out.set(v);
  }
  return true;
}

// Returns the five-field text for a nickname, or an empty view when unknown. The views point at
// static literals, so the caller may keep pieces of them.
std::string_view nickname(std::string_view s) {
  struct Nick {
    std::string_view name, expr;
  };
  static constexpr Nick kNicks[] = {{"@yearly", "0 0 1 1 *"},  {"@annually", "0 0 1 1 *"},
                                    {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * SUN"},
                                    {"@daily", "0 0 * * *"},   {"@hourly", "0 * * * *"}};
  for (const auto& n : kNicks)
    if (base::eq_ignore_ascii_case(s, n.name)) return n.expr;
  return {};
}

bool day_matches(const CronPattern& p, int64_t year, unsigned month, unsigned day) {
  if (!p.months.test(month)) return false;
  // The remainder lies in -6..6, also for days before 1970, so adding 11 keeps the sum positive.
  // Day 0 gives 11 % 7 = 4, Thursday.
  unsigned weekday =
      static_cast<unsigned>(((base::days_from_civil(year, month, day) % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  bool dom = p.days.test(day), dow = p.weekdays.test(weekday);
  if (p.days_restricted && p.weekdays_restricted) return dom || dow;
  return dom && dow;
}

}  // namespace

std::optional<CronPattern> cron_parse(std::string_view text) {
  auto fields = fields_of(text);
  // A nickname must stand alone: "@daily 5" has two fields, skips this branch and fails the count
  // below.
  if (fields.size() == 1 && !fields[0].empty() && fields[0].front() == '@') {
    auto expr = nickname(fields[0]);
    if (expr.empty()) return std::nullopt;
    fields = fields_of(expr);
  }
  if (fields.size() != 5) return std::nullopt;
  CronPattern p;
  // One bit wider than p.weekdays, since 7 is accepted as a second spelling of Sunday and is
  // folded into bit 0 afterwards.
  std::bitset<8> weekdays;
  if (!parse_field(fields[0], FieldSpec{0, 59}, p.minutes) ||
      !parse_field(fields[1], FieldSpec{0, 23}, p.hours) ||
      !parse_field(fields[2], FieldSpec{1, 31}, p.days) ||
      !parse_field(fields[3], FieldSpec{1, 12, kMonths.data(), kMonths.size(), 1}, p.months) ||
      !parse_field(fields[4], FieldSpec{0, 7, kWeekdays.data(), kWeekdays.size(), 0}, weekdays))
    return std::nullopt;
  for (unsigned d = 0; d < 7; ++d) p.weekdays[d] = weekdays[d];
  if (weekdays[7]) p.weekdays.set(0);
  p.days_restricted = fields[2].front() != '*';
  p.weekdays_restricted = fields[4].front() != '*';
  p.runs_in_repeated_hour = fields[0].front() == '*' || fields[1].front() == '*';
  return p;
}

std::optional<int64_t> cron_next(const CronPattern& p, std::string_view zone, int64_t after) {
  auto start = zone_reading_at(zone, after);
  if (!start) return std::nullopt;
  // Walk the local calendar from the day before `after`'s (a repeated hour
  // can put matches of the previous local day after it) for ten years of
  // days, long enough for every date that recurs (29 February within eight).
  int64_t first_day = base::days_from_civil(start->local.year, start->local.month, start->local.day) - 1;
  for (int64_t d = first_day; d < first_day + 3653 + 2; ++d) {
    LocalDateTime l;
    base::civil_from_days(d, l.year, l.month, l.day);
    // Checking the date first spares the zone conversions for days that cannot match.
    if (!day_matches(p, l.year, l.month, l.day)) continue;
    std::optional<int64_t> best;
    // Keeps the smallest instant strictly later than `after`. That is also why a skipped stretch
    // runs once: in Berlin on 29 March 2026, 02:00, 02:15, 02:30 and 02:45 all map to 03:00, and a
    // search starting at 03:00 refuses it.
    auto consider = [&](std::optional<int64_t> t) {
      if (t && *t > after && (!best || *t < *best)) best = t;
    };
    for (unsigned h = 0; h < 24; ++h) {
      if (!p.hours.test(h)) continue;
      for (unsigned m = 0; m < 60; ++m) {
        if (!p.minutes.test(m)) continue;
        l.hour = h;
        l.minute = m;
        auto at = zone_local_instants(zone, l);
        consider(at.first);
        // Without the flag the second reading is left out, so "30 1 * * *" runs once on the night
        // the clock goes back.
        if (p.runs_in_repeated_hour) consider(at.second);
        consider(at.gap_end);
        // Local times run in order apart from a repeated stretch of at most
        // a few hours: once a match is found, three more hours settle it.
        auto earliest = at.first ? at.first : at.gap_end;
        // Stopping at the first match would be wrong: when an hour repeats, the second 02:00 comes
        // after the first 02:30, so a smaller local time can be the later instant.
        if (best && earliest && *earliest > *best + 3 * 3600) return best;
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

}  // namespace mirvane::core
