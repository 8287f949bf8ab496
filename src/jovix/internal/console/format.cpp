/*
 * Turns raw values into display text without keeping any state. Both time formatters go through
 * one UTC breakdown and treat 0 as "no time", so the epoch itself cannot be shown.
 */
#include "jovix/internal/console/format.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace jovix::console {

namespace {

std::tm in_utc(int64_t unix_ms) {
  // Whole seconds, rounded towards the past also before 1970.
  int64_t secs = unix_ms / 1000 - (unix_ms % 1000 < 0 ? 1 : 0);
  // For -1 ms the line above gives 0 - 1 = -1, so 23:59:59 on 1969-12-31; -1000 has no remainder
  // and is also -1.
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::string strf(const char* fmt, const std::tm& tm) {
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string format_time(int64_t unix_ms) {
  if (unix_ms == 0) return "—";
  return strf("%Y-%m-%d %H:%M UTC", in_utc(unix_ms));
}

std::string format_ago(int64_t unix_ms, int64_t now_ms) {
  if (unix_ms == 0) return "—";
  // Divisions drop the remainder: 119 seconds read as 1 minute, 7199 as 1 hour.
  const int64_t secs = (now_ms - unix_ms) / 1000;
  if (secs < 60) return "刚刚";
  if (secs < 3600) return std::to_string(secs / 60) + " 分钟前";
  if (secs < 86400) return std::to_string(secs / 3600) + " 小时前";
  return strf("%Y-%m-%d", in_utc(unix_ms));
}

std::string initials(std::string_view email) {
  std::string local(email.substr(0, email.find('@')));
  if (local.empty()) return "IM";
  local = local.substr(0, 2);
  for (char& c : local) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return local;
}

std::string pretty_json(std::string_view text) {
  // With exceptions off, a parse error yields a discarded value.
  auto v = nlohmann::json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::string(text);
  return v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jovix::console
