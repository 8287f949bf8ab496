/*
 * Turns a task into what people and clients see. schedule_shape sorts a schedule into one of four
 * shapes, schedule_describe words that shape as translated text, and scheduled_task_to_json puts
 * the wording beside the raw fields. A schedule that fits no simple shape is shown as its own
 * expression. Moments are shown in the machine's zone, not the schedule's.
 */
#include "core/model/tasks/task_view.h"

#include "base/rfc3339.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_text.h"
#include "core/model/tasks/zone_time.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Skips a run of blanks, then takes a run of other characters, so repeated, leading or trailing
// blanks give no empty fields. The pieces point into the caller's text and hold only as long as it
// does.
std::vector<std::string_view> split_blank(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    size_t start = i;
    while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A plain decimal with at most one leading "+".
std::optional<unsigned> plain_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Nine digits at most keep v below 1,000,000,000, so it cannot overflow a 32-bit unsigned.
  if (s.empty() || s.size() > 9) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

std::optional<std::string> local_rfc3339(std::optional<int64_t> at) {
  if (!at) return std::nullopt;
  auto reading = zone_reading_at(local_timezone_or_utc(), *at);
  if (!reading) return std::nullopt;
  return base::rfc3339_format(*at, reading->offset);
}

template <class T>
codec::Value value_of(const T& v) {
  auto r = codec::to_value(v);
  // A value that cannot be converted shows as null rather than failing the whole view.
  return r.ok() ? std::move(r).value() : codec::Value();
}

codec::Value opt_i64(std::optional<int64_t> v) { return v ? codec::Value(*v) : codec::Value(); }
codec::Value opt_text(const std::optional<std::string>& v) {
  return v ? codec::Value(*v) : codec::Value();
}

}  // namespace

ScheduleShape schedule_shape(const Schedule& s) {
  switch (s.kind) {
    case ScheduleKind::Every: {
      auto secs = schedule_parse_duration(s.expr);
      // An unreadable duration counts as 300 seconds, so "junk" is described as "Every 5 minutes".
      return ShapeEvery{secs ? *secs : 300};
    }
    case ScheduleKind::At:
      if (auto at = base::rfc3339_parse(s.expr)) return ShapeOnce{*at};
      return ShapeOther{};
    case ScheduleKind::Cron: {
      auto f = split_blank(s.expr);
      if (f.size() != 5 || f[2] != "*" || f[3] != "*") return ShapeOther{};
      auto minute = plain_number(f[0]);
      auto hour = plain_number(f[1]);
      if (!minute || !hour || *minute > 59 || *hour > 23) return ShapeOther{};
      ShapeWeekly w{{}, *hour, *minute};
      if (f[4] != "*") {
        std::string_view days = f[4];
        size_t start = 0;
        while (true) {
          auto comma = days.find(',', start);
          // After the last comma, comma is npos and substr stops at the end of the text. A
          // trailing comma, as in "1,", leaves an empty item, which is refused.
          auto item = plain_number(days.substr(start, comma - start));
          if (!item || *item > 7) return ShapeOther{};
          // Cron has Sunday as both 0 and 7, while the shape has Monday as 0. So 1 gives 0, 6
          // gives 5, and 0 and 7 both give 6.
          w.days.push_back((*item + 6) % 7);
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
        // unique drops only neighbours, so the sort must come first: "0,7" becomes 6, 6 and then a
        // single 6.
        std::sort(w.days.begin(), w.days.end());
        w.days.erase(std::unique(w.days.begin(), w.days.end()), w.days.end());
      }
      return w;
    }
  }
  return ShapeOther{};
}

std::string schedule_describe(const Schedule& s) {
  auto shape = schedule_shape(s);
  if (auto* w = std::get_if<ShapeWeekly>(&shape)) {
    std::string time = fmt::format("{:02}:{:02}", w->hour, w->minute);
    if (w->days.empty() || w->days.size() == 7)
      return i18n_translate_fmt("Daily at {time}", {{"time", time}});
    if (w->days == std::vector<unsigned>{0, 1, 2, 3, 4})
      return i18n_translate_fmt("Weekdays at {time}", {{"time", time}});
    static constexpr std::string_view kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    std::string days;
    for (unsigned d : w->days) {
      if (!days.empty()) days += ", ";
      days += i18n_translate(kNames[d]);
    }
    return i18n_translate_fmt("{days} at {time}", {{"days", days}, {"time", time}});
  }
  if (auto* e = std::get_if<ShapeEvery>(&shape)) {
    const uint64_t n = e->seconds;
    // Tries whole days, then whole hours, then minutes. The lower bounds below also keep 0, which
    // divides evenly, from reading as "Every 0 days". 25h is 90000 seconds, not whole days, so it
    // gives 25 hours.
    if (n == 86400) return i18n_translate_owned("Every day");
    if (n % 86400 == 0 && n >= 172800)
      return i18n_translate_fmt("Every {n} days", {{"n", std::to_string(n / 86400)}});
    if (n == 3600) return i18n_translate_owned("Every hour");
    if (n % 3600 == 0 && n >= 7200)
      return i18n_translate_fmt("Every {n} hours", {{"n", std::to_string(n / 3600)}});
    // Rounds down, so 150 seconds reads as 2 minutes, and anything under a minute reads as 1.
    return i18n_translate_fmt("Every {n} minutes", {{"n", std::to_string(std::max<uint64_t>(1, n / 60))}});
  }
  if (auto* o = std::get_if<ShapeOnce>(&shape)) {
    auto reading = zone_reading_at(local_timezone_or_utc(), o->at);
    // Years outside this range do not fit the four-digit form.
    if (!reading || reading->local.year < 0 || reading->local.year > 9999)
      return i18n_translate_owned("Once");
    const auto& l = reading->local;
    std::string time = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", l.year, l.month, l.day, l.hour, l.minute);
    return i18n_translate_fmt("Once on {time}", {{"time", time}});
  }
  return s.expr;
}

// Unlike the record's written form, this sets the owner, fresh flag and label in every case, with
// null for times and texts that are absent, so clients need not test for keys.
codec::Value scheduled_task_to_json(const ScheduledTask& t) {
  codec::Value v = codec::Value::object();
  v.set("id", codec::Value(t.id));
  v.set("title", codec::Value(t.title));
  v.set("prompt", codec::Value(t.prompt));
  v.set("enabled", codec::Value(t.enabled));
  v.set("schedule", value_of(t.schedule));
  v.set("schedule_label", codec::Value(schedule_describe(t.schedule)));
  v.set("missed", codec::Value(std::string(t.missed == Missed::Skip ? "skip" : "once")));
  v.set("owner", value_of(t.owner));
  v.set("target", value_of(t.target));
  v.set("fresh", codec::Value(t.fresh));
  v.set("context", value_of(t.context));
  v.set("created_at", codec::Value(t.created_at));
  v.set("next_run_at", opt_i64(t.next_run_at));
  v.set("next_run_local", opt_text(local_rfc3339(t.next_run_at)));
  v.set("last_run_at", opt_i64(t.last_run_at));
  v.set("last_run_local", opt_text(local_rfc3339(t.last_run_at)));
  v.set("last_status", value_of(t.last_status));
  v.set("last_error", opt_text(t.last_error));
  v.set("last_thread", t.last_thread ? codec::Value(*t.last_thread) : codec::Value());
  v.set("run_count", codec::Value(t.run_count));
  return v;
}

}  // namespace mirvane::core
