/*
 * Turns stored ids, stamps, counts and paths into display text. Fixed phrases pass through the
 * translation lookup, while agent names and folder names do not. The labels that depend on the
 * current time come in pairs: the short form reads the clock and hands on to the form that takes
 * `now`, which holds the logic. Project names come from one shared table that readers search under
 * a shared lock and project_names_replace swaps under an exclusive one.
 */
#include "core/model/threads/labels.h"

#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/compact_number.h"
#include "core/model/threads/text.h"
#include "core/model/threads/thread_paths.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace mirvane::core {

namespace {

std::string tr(std::string_view key) { return i18n_translate_owned(key); }

std::string tr_fmt(std::string_view key, std::initializer_list<I18nArg> args) {
  return i18n_translate_fmt(key, args);
}

// A clock set before 1970 counts as 0, so the cast to unsigned in format_age_short cannot wrap to
// a huge number.
std::int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : s;
}

struct ProjectNames {
  std::shared_mutex lock;
  std::map<std::string, std::string> by_key;
};

// The process-wide project-name table: replaced whole, read under the read
// lock.
ProjectNames& project_names() {
  // Allocated once and never freed, so a thread still reading at exit does not meet a destroyed
  // table.
  static auto& table = *new ProjectNames;
  return table;
}

}  // namespace

std::string agent_display_label(std::string_view agent) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"claude", "Claude Code"}, {"codex", "Codex"},        {"gemini", "Gemini CLI"},
      {"cursor", "Cursor Agent"}, {"opencode", "OpenCode"}, {"kiro", "Kiro CLI"},
      {"kimi", "Kimi Code"},     {"zari", "Zari Build"},    {"antigravity", "Antigravity"},
      {"zari_bot", "Zari Bot"},  {"brindlow", "Brindlow"}};
  // The match is exact and case-sensitive: "Claude" finds no entry and comes back as it is.
  for (auto [id, label] : kLabels) {
    if (id == agent) return std::string(label);
  }
  return std::string(agent);
}

std::string access_mode_label(std::string_view access) {
  if (access == "edit") return tr("Auto edit");
  if (access == "ask") return tr("Ask first");
  if (access == "read_only") return tr("Read only");
  // Any other value, the empty one included, reads as full access.
  return tr("Full access");
}

std::string format_time_label(std::int64_t stamp) { return format_time_label(stamp, now_seconds()); }

std::string format_time_label(std::int64_t stamp, std::int64_t now) {
  // Calendar limits: a year that fits the C library's int.
  constexpr std::int64_t kLimit = 67767976233316800LL;
  if (stamp > kLimit || stamp < -kLimit) return {};
  std::time_t t = static_cast<std::time_t>(stamp);
  std::time_t n = static_cast<std::time_t>(now < 0 ? 0 : now);
  std::tm lt{}, ln{};
  if (!::localtime_r(&t, &lt) || !::localtime_r(&n, &ln)) return {};
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  int hour12 = lt.tm_hour % 12 == 0 ? 12 : lt.tm_hour % 12;
  std::string clock = std::to_string(hour12) + ":" + (lt.tm_min < 10 ? "0" : "") +
                      std::to_string(lt.tm_min);
  std::string time = tr_fmt(lt.tm_hour < 12 ? "{time} AM" : "{time} PM", {{"time", clock}});
  // Both the year and the day of the year must match, since the day alone would also fit the same
  // date in another year. Both are local, so "today" changes at local midnight.
  if (lt.tm_year == ln.tm_year && lt.tm_yday == ln.tm_yday) return time;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string month = tr(kMonths[lt.tm_mon]);
  std::string day = std::to_string(lt.tm_mday);
  return tr_fmt("{month} {day}, {clock}", {{"month", month}, {"day", day}, {"clock", time}});
}

std::string format_age_short(std::uint64_t stamp) {
  return format_age_short(stamp, static_cast<std::uint64_t>(now_seconds()));
}

std::string format_age_short(std::uint64_t stamp, std::uint64_t now) {
  // A stamp ahead of `now` counts as age 0; the unsigned subtraction would wrap otherwise.
  std::uint64_t age = now > stamp ? now - stamp : 0;
  if (age < 60) return tr("now");
  // Each division rounds down: 119 seconds give "1m" and 86399 give "23h".
  if (age < 3600) return tr_fmt("{n}m", {{"n", std::to_string(age / 60)}});
  if (age < 86400) return tr_fmt("{n}h", {{"n", std::to_string(age / 3600)}});
  return tr_fmt("{n}d", {{"n", std::to_string(age / 86400)}});
}

std::string format_count_compact(std::uint64_t count) {
  if (count < 1000) return std::to_string(count);
  // The unit is chosen before rounding, so 999999 becomes 999.999 and shows as "1000k", not "1M".
  if (count < 1000000) return compact_number_text(static_cast<double>(count) / 1000.0, "k");
  return compact_number_text(static_cast<double>(count) / 1000000.0, "M");
}

std::string folder_display_name(const std::filesystem::path& folder) {
  // Split on both separators: folders of other devices use "\".
  std::string_view s = folder.native();
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  auto at = s.find_last_of("/\\");
  std::string_view last = at == std::string_view::npos ? s : s.substr(at + 1);
  // "C:\" has lost its separator by now and left "C:", which is no folder name, so the path is
  // shown whole.
  bool drive = last.size() == 2 && last[1] == ':';
  if (last.empty() || last == "." || last == ".." || drive) return path_lossy(folder);
  return utf8_lossy(last);
}

std::string project_display_name(const std::filesystem::path& folder) {
  {
    auto& table = project_names();
    std::shared_lock lock(table.lock);
    auto it = table.by_key.find(path_normalized_key(folder.native()));
    // The name is copied out while the lock is held, as a replacement may free the entry right
    // after.
    if (it != table.by_key.end()) return it->second;
  }
  return folder_display_name(folder);
}

void project_names_replace(std::vector<std::pair<std::string, std::string>> names) {
  std::map<std::string, std::string> by_key;
  // The new map is built before the lock is taken, so readers do not wait for the normalizing.
  // Lookups normalize in the same way, which lets "C:/work/app" find "C:\work\app".
  for (auto& [folder, name] : names) by_key[path_normalized_key(folder)] = std::move(name);
  auto& table = project_names();
  std::unique_lock lock(table.lock);
  table.by_key = std::move(by_key);
}

std::string display_thread_title(std::string_view title) {
  if (title == "New thread" || title == "Image") return tr(title);
  return std::string(title);
}

std::filesystem::path app_images_dir() { return app_home_dir() / "images"; }

}  // namespace mirvane::core
