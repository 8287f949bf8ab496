/*
 * Turns a scheduled task into the text and choices of an editor form, and the form back into a
 * task. task_editor_inputs fills a TaskEditor from a task, the choose and toggle functions change
 * it in place, and task_editor_build checks the input and returns the finished task or leaves a
 * message in the editor's error. The editor keeps the task it was opened with, and building starts
 * from a copy of that. Times of day are stored as weekly cron expressions, so they share the cron
 * schedule kind with expressions typed by hand.
 */
#include "desktop/tasks/task_editor.h"

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/tasks/schedule_text.h"
#include "core/model/tasks/scheduled_task_new.h"
#include "core/model/tasks/task_view.h"
#include "core/model/tasks/zone_time.h"
#include "core/model/threads/thread_new.h"
#include "desktop/tasks/task_destinations.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace mirvane::desktop {

namespace {

// Indexed by the editor's unit, in the same order as the names in task_unit_label.
constexpr uint64_t kUnitSeconds[] = {60, 3600, 86400};

std::string two_digits(unsigned n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

std::string date_text(const core::LocalDateTime& t) {
  std::string y = std::to_string(t.year);
  while (y.size() < 4) y.insert(y.begin(), '0');
  return y + "-" + two_digits(t.month) + "-" + two_digits(t.day);
}

// The weekly cron expression: minute, hour, then the days Monday first as
// cron numbers, "*" for none or all seven.
std::string weekly_cron_expr(unsigned hour, unsigned minute, const std::vector<uint32_t>& days) {
  // Cron numbers Sunday 0 to Saturday 6, ascending, each once.
  std::vector<uint32_t> numbers;
  for (uint32_t d : days)
    if (d < 7) numbers.push_back((d + 1) % 7);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::string field;
  if (numbers.empty() || numbers.size() == 7) {
    field = "*";
  } else {
    for (uint32_t n : numbers) {
      if (!field.empty()) field += ",";
      field += std::to_string(n);
    }
  }
  return std::to_string(minute) + " " + std::to_string(hour) + " * * " + field;
}

// A whole number of decimal digits after at most one "+", fitting 64 bits.
std::optional<uint64_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // With only digits left, the failure still possible is a number too large for 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Stores the translated message and returns none, so a failed check in task_editor_build can leave
// in one statement.
std::optional<core::ScheduledTask> fail(TaskEditor& editor, const char* message) {
  editor.error = core::i18n_translate_owned(message);
  return std::nullopt;
}

core::Missed missed_for(core::ScheduleKind kind) {
  return kind == core::ScheduleKind::Cron ? core::Missed::Skip : core::Missed::Once;
}

}  // namespace

const char* task_kind_label(TaskKind kind) {
  switch (kind) {
    case TaskKind::TimeOfDay: return "At a time of day";
    case TaskKind::Interval: return "On an interval";
    case TaskKind::Once: return "Once";
    case TaskKind::Cron: return "Cron expression";
  }
  return "";
}

const char* task_unit_label(uint8_t unit) {
  static constexpr const char* names[] = {"minutes", "hours", "days"};
  return unit < 3 ? names[unit] : "";
}

const char* task_day_label(uint32_t day) {
  static constexpr const char* names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return day < 7 ? names[day] : "";
}

// Splits the translated phrase around its placeholders, so the order of words and fields follows
// the language. The English phrase gives the word "every", then Count, then Unit; the blank
// between the two fields trims to nothing and adds no part.
std::vector<IntervalPart> task_interval_parts() {
  std::string_view rest = core::i18n_translate("every {count} {unit}");
  std::vector<IntervalPart> parts;
  const auto words = [&](std::string_view text) {
    text = base::trim_unicode_space(text);
    if (!text.empty()) parts.push_back({IntervalPart::Kind::Words, std::string(text)});
  };
  while (true) {
    const size_t count = rest.find("{count}"), unit = rest.find("{unit}");
    // npos is the largest size_t, so the minimum is the nearer placeholder, and it is npos only
    // when neither is left.
    const size_t at = std::min(count, unit);
    if (at == std::string_view::npos) break;
    words(rest.substr(0, at));
    const bool is_count = at == count;
    parts.push_back({is_count ? IntervalPart::Kind::Count : IntervalPart::Kind::Unit, {}});
    // 7 and 6 are the lengths of "{count}" and "{unit}".
    rest.remove_prefix(at + (is_count ? 7 : 6));
  }
  words(rest);
  return parts;
}

// Whole hours are written in hours, anything else in minutes rounded down but at least one: 7200
// gives "2h", 5400 gives "90m" and 86400 gives "24h".
std::string interval_expr(uint64_t seconds) {
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
  return std::to_string(std::max<uint64_t>(seconds / 60, 1)) + "m";
}

OriginThread task_editor_origin(const MirrorState& state, const core::ScheduledTask& task,
                                std::optional<uint64_t> current) {
  OriginThread origin;
  auto title_of = [&](uint64_t id) -> std::optional<std::string> {
    const core::Thread* t = mirror_thread(state, id);
    // A thread that is not in the mirror, or that has member_of set, yields no title; the origin's
    // id can still be set without one.
    if (!t || t->member_of) return std::nullopt;
    return t->title;
  };
  switch (task.target.kind) {
    case core::Target::Kind::Thread:
      origin.id = task.target.thread;
      origin.title = title_of(task.target.thread);
      break;
    case core::Target::Kind::NewThread: {
      if (!current) break;
      const core::Thread* t = mirror_thread(state, *current);
      if (!t) break;
      // The current thread becomes the origin only if targeting it leads back to that same thread,
      // not to another kind of destination.
      const core::Target back = task_target_for_thread(state, *current);
      if (back.kind != core::Target::Kind::Thread || back.thread != *current) break;
      // An unset machine and an empty one count as equal; a thread on another machine than the
      // task's is not offered.
      if (t->machine.value_or("") != task.context.machine.value_or("")) break;
      origin.id = *current;
      origin.title = title_of(*current);
      break;
    }
    default: break;
  }
  return origin;
}

// Fills the inputs of every kind, not just the task's own, so that switching kind in the editor
// shows usable starting values.
TaskEditor task_editor_inputs(const core::ScheduledTask& task, bool is_new, OriginThread origin, int64_t now) {
  TaskEditor e;
  const std::string zone = core::local_timezone_or_utc();
  // Used only when the local zone gives no reading for this time tomorrow.
  std::string tomorrow = "2026-12-01";
  if (auto r = core::zone_reading_at(zone, now + 86400)) tomorrow = date_text(r->local);

  std::string time_text = "09:00";
  std::string date = tomorrow;
  uint64_t count = 2;
  e.unit = 1;
  const core::ScheduleShape shape = core::schedule_shape(task.schedule);
  if (const auto* w = std::get_if<core::ShapeWeekly>(&shape)) {
    e.kind = TaskKind::TimeOfDay;
    time_text = two_digits(w->hour) + ":" + two_digits(w->minute);
    e.days.assign(w->days.begin(), w->days.end());
  } else if (const auto* v = std::get_if<core::ShapeEvery>(&shape)) {
    e.kind = TaskKind::Interval;
    auto [n, unit] = core::interval_to_count_and_unit(v->seconds);
    count = n;
    e.unit = static_cast<uint8_t>(unit);
  } else if (const auto* o = std::get_if<core::ShapeOnce>(&shape)) {
    auto r = core::zone_reading_at(zone, o->at);
    if (r) {
      e.kind = TaskKind::Once;
      time_text = two_digits(r->local.hour) + ":" + two_digits(r->local.minute);
      date = date_text(r->local);
    } else {
      e.kind = TaskKind::Cron;
    }
  } else {
    // A schedule that fits none of the simpler shapes is edited as its raw expression.
    e.kind = TaskKind::Cron;
  }

  // Kept whole because task_editor_build copies it and compares the new schedule with its old one.
  e.task = task;
  e.is_new = is_new;
  e.destination = task.target;
  e.fresh = task.fresh;
  e.context = task.context;
  e.origin_thread_id = origin.id;
  e.origin_thread_title = std::move(origin.title);
  e.name_input = task.title;
  e.prompt_input = task.prompt;
  e.time_input = time_text;
  e.every_input = std::to_string(count);
  e.date_input = date;
  e.cron_input = task.schedule.kind == core::ScheduleKind::Cron ? task.schedule.expr : "0 9 * * 1-5";
  return e;
}

core::ScheduledTask task_editor_new_task(core::Target destination, core::RunContext context) {
  core::Schedule schedule;
  schedule.kind = core::ScheduleKind::Cron;
  // No days means every day, so a new task starts as "0 9 * * *".
  schedule.expr = weekly_cron_expr(9, 0, {});
  schedule.timezone = core::local_timezone_or_utc();
  return core::scheduled_task_new("", "", std::move(schedule), std::move(destination), std::move(context));
}

void task_editor_choose_kind(TaskEditor& editor, TaskKind kind) {
  editor.kind = kind;
  editor.error.reset();
}

void task_editor_choose_unit(TaskEditor& editor, uint8_t unit) {
  if (unit < 3) editor.unit = unit;
}

// Days stay in the order they were picked; weekly_cron_expr sorts them. Removing the last one
// means every day, not none.
void task_editor_toggle_day(TaskEditor& editor, uint32_t day) {
  auto& d = editor.days;
  if (std::find(d.begin(), d.end(), day) != d.end())
    d.erase(std::remove(d.begin(), d.end(), day), d.end());
  else
    d.push_back(day);
}

void task_editor_choose_destination(TaskEditor& editor, const DestinationOption& option,
                                    std::optional<core::RunContext> thread_context) {
  // Only a thread brings its own run context along; other choices leave the editor's context as it
  // was.
  if (option.destination.kind == core::Target::Kind::Thread && thread_context)
    editor.context = std::move(*thread_context);
  editor.destination = option.destination;
  editor.fresh = option.fresh;
}

// A cron task keeps the zone it was saved with, so editing its expression on a computer in another
// zone does not shift its runs.
std::string task_editor_cron_zone(const TaskEditor& editor) {
  const core::Schedule& s = editor.task.schedule;
  if (s.kind == core::ScheduleKind::Cron && !s.timezone.empty()) return s.timezone;
  return core::local_timezone_or_utc();
}

// The checks run in order and the first failure ends the build with its message. Apart from that
// error the editor is left unchanged, so the user's input stays for another try.
std::optional<core::ScheduledTask> task_editor_build(TaskEditor& editor, int64_t now) {
  const std::string prompt(base::trim_unicode_space(editor.prompt_input));
  if (prompt.empty()) return fail(editor, "Write what the agent should do.");

  core::Schedule schedule;
  switch (editor.kind) {
    case TaskKind::Interval: {
      auto n = whole_number(base::trim_unicode_space(editor.every_input));
      if (!n || *n == 0) return fail(editor, "Enter how often as a whole number.");
      const uint64_t unit = kUnitSeconds[editor.unit < 3 ? editor.unit : 0];
      const uint64_t max = std::numeric_limits<uint64_t>::max();
      // Caps the product at the 64-bit maximum; a wrapped product could turn a huge count into a
      // short interval. For ordinary input, 4 minutes make 240 seconds and fall under the minimum.
      const uint64_t seconds = *n > max / unit ? max : *n * unit;
      if (seconds < core::kMinEverySeconds) return fail(editor, "The shortest interval is 5 minutes.");
      schedule.kind = core::ScheduleKind::Every;
      schedule.expr = interval_expr(seconds);
      break;
    }
    case TaskKind::Once: {
      const std::string zone = core::local_timezone_or_utc();
      auto at = core::zoned_date_time_to_unix(zone, base::trim_unicode_space(editor.date_input),
                                              base::trim_unicode_space(editor.time_input));
      auto reading = at ? core::zone_reading_at(zone, *at) : std::nullopt;
      // Each step runs only if the one before succeeded, so the single check on text covers a bad
      // date, a bad time and a failed reading, and makes reading *at below valid. The offset is
      // the one in force at that moment, not now.
      auto text = reading ? base::rfc3339_format(*at, reading->offset) : std::nullopt;
      if (!text) return fail(editor, "Enter a date like 2026-12-01 and a time like 09:30.");
      if (*at <= now) return fail(editor, "Pick a time that has not passed.");
      schedule.kind = core::ScheduleKind::At;
      schedule.expr = *text;
      break;
    }
    case TaskKind::Cron: {
      schedule.kind = core::ScheduleKind::Cron;
      schedule.expr = std::string(base::trim_unicode_space(editor.cron_input));
      schedule.timezone = task_editor_cron_zone(editor);
      // The expression is free text here, so it needs validating; the other kinds build theirs
      // from values already parsed.
      if (auto message = core::schedule_validate(schedule)) return fail(editor, message->c_str());
      break;
    }
    case TaskKind::TimeOfDay: {
      auto hm = core::parse_time_of_day(base::trim_unicode_space(editor.time_input));
      if (!hm) return fail(editor, "Enter a time like 09:30.");
      schedule.kind = core::ScheduleKind::Cron;
      schedule.expr = weekly_cron_expr(hm->first, hm->second, editor.days);
      schedule.timezone = core::local_timezone_or_utc();
      break;
    }
  }

  std::string title(base::trim_unicode_space(editor.name_input));
  if (title.empty()) title = core::thread_title_from_prompt(prompt);

  // Starting from a copy keeps the fields this form does not edit. The reference below points into
  // the editor's task, so it still shows the old schedule while the copy changes.
  core::ScheduledTask task = editor.task;
  const core::Schedule& old = editor.task.schedule;
  if (editor.is_new) {
    task.enabled = true;
    task.missed = missed_for(schedule.kind);
  } else {
    // Giving an existing task a new one-time run switches it on again, while changing just its
    // title or prompt leaves a disabled one disabled.
    if (schedule.kind == core::ScheduleKind::At &&
        (old.kind != core::ScheduleKind::At || old.expr != schedule.expr || old.timezone != schedule.timezone))
      task.enabled = true;
    // With the kind unchanged the task keeps its own setting for missed runs. Going from cron to
    // an interval resets it to Once, and going back resets it to Skip.
    if (schedule.kind != old.kind) task.missed = missed_for(schedule.kind);
  }
  task.title = std::move(title);
  task.prompt = prompt;
  task.schedule = std::move(schedule);
  task.target = editor.destination;
  // Drops a fresh flag left from an earlier choice when the destination is neither a thread nor a
  // bot, matching task_editor_current_option.
  task.fresh = editor.fresh && (editor.destination.kind == core::Target::Kind::Thread ||
                                editor.destination.kind == core::Target::Kind::Bot);
  task.context = editor.context;
  return task;
}

}  // namespace mirvane::desktop
