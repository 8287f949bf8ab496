#include "core/links/usage/claude_live_limits.h"

#include "core/links/agents/agent_homes.h"
#include "core/model/rt.h"
#include "core/model/upper_first.h"
#include "core/links/usage/limit_window_parts.h"
#include "core/links/usage/live_limits_http.h"
#include "core/links/usage/usage_scan_io.h"
#include "zorbel/home.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

std::optional<LimitWindow> claude_window(const codec::Value* value, std::string label,
                                         std::optional<uint64_t> seconds) {
  if (!value || !value->is_object()) return std::nullopt;
  auto used = usage_number(value->find("utilization"));
  if (!used) return std::nullopt;
  LimitWindow w;
  w.label = std::move(label);
  w.window_secs = seconds;
  w.resets_at = read_usage_timestamp(value->find("resets_at"));
  set_used_share(w, *used);
  return w;
}

// The name's "_"-separated parts, each with its first character upper-cased,
// joined by single blanks.
std::string words_title(std::string_view name) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t end = name.find('_', start);
    out += upper_first(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += ' ';
    start = end + 1;
  }
}

// The shortest text that reads back as `v`, without a point when whole.
std::string shortest_amount(double v) { return fmt::format("{}", v).ends_with(".0") ? fmt::format("{:.0f}", v) : fmt::format("{}", v); }

}  // namespace

std::optional<std::string> claude_read_access_token() {
  std::vector<fs::path> candidates;
  if (auto dir = env_var_effective("CLAUDE_CONFIG_DIR"))
    candidates.push_back(fs::path(*dir) / ".credentials.json");
  candidates.push_back(usage_user_home() / ".claude" / ".credentials.json");
  candidates.push_back(zorbel::zorbel_home_dir() / "agents" / "claude" / ".credentials.json");
  std::optional<std::string> best;
  int64_t best_expiry = 0;
  for (const auto& file : candidates) {
    auto doc = read_json_file(file);
    if (!doc.ok()) continue;
    const codec::Value* oauth = doc->find("claudeAiOauth");
    const codec::Value* token = oauth ? oauth->find("accessToken") : nullptr;
    if (!token || !token->is_string()) token = doc->find("accessToken");
    if (!token || !token->is_string() || token->as_string().empty()) continue;
    auto expiry = usage_i64(oauth ? oauth->find("expiresAt") : nullptr);
    if (!expiry) expiry = usage_i64(doc->find("expiresAt"));
    int64_t e = expiry.value_or(0);
    if (!best || e >= best_expiry) {
      best = token->as_string();
      best_expiry = e;
    }
  }
  return best;
}

std::vector<LimitWindow> claude_parse_usage(const codec::Value& answer) {
  std::vector<LimitWindow> out;
  if (auto w = claude_window(answer.find("five_hour"), "Session", 18000)) out.push_back(std::move(*w));
  if (auto w = claude_window(answer.find("seven_day"), "Weekly", 604800)) out.push_back(std::move(*w));
  if (answer.is_object()) {
    std::vector<std::pair<std::string, const codec::Value*>> named;
    for (const auto& m : answer.as_object()) {
      if (m.key.size() < 10 || !m.key.starts_with("seven_day_")) continue;
      if (!m.value.is_object() || !usage_number(m.value.find("utilization"))) continue;
      named.emplace_back(m.key.substr(10), &m.value);
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : named)
      if (auto w = claude_window(value, "Weekly \u00B7 " + words_title(name), 604800))
        out.push_back(std::move(*w));
  }
  const codec::Value* extra = answer.find("extra_usage");
  const codec::Value* enabled = extra ? extra->find("is_enabled") : nullptr;
  if (enabled && enabled->is_bool() && enabled->as_bool()) {
    if (auto used = usage_number(extra->find("utilization"))) {
      LimitWindow w;
      w.label = "Extra usage";
      set_used_share(w, *used);
      auto c = usage_number(extra->find("used_credits"));
      auto m = usage_number(extra->find("monthly_limit"));
      if (c && m) w.extra = fmt::format("${:.2f} / ${}", *c / 100, shortest_amount(*m / 100));
      out.push_back(std::move(w));
    }
  }
  return out;
}

int64_t claude_retry_after_seconds(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return 60;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string_view digits = value;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return 60;
  for (char c : digits)
    if (c < '0' || c > '9') return 60;
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return 60;
  return n;
}

boost::asio::awaitable<LiveReading> fetch_claude_limits() {
  auto job = rt_spawn([] { return claude_read_access_token(); });
  auto token = co_await job.async_wait(boost::asio::use_awaitable);
  if (!token || !*token)
    co_return LiveReading::fail("Sign in to Claude Code with Claude.ai to view live limits");
  UsageHttpRequest req;
  req.base = usage_api_base("MIRVANE_USAGE_CLAUDE_BASE", "https://api.anthropic.com");
  req.path = "/api/oauth/usage";
  req.headers = {{"Authorization", "Bearer " + **token},
                 {"anthropic-beta", "oauth-2025-04-20"},
                 {"Accept", "application/json"}};
  auto reply = co_await usage_http_send(std::move(req));
  if (reply.status == 429) co_return LiveReading{{}, std::nullopt, claude_retry_after_seconds(reply.retry_after)};
  auto body = usage_reply_body(std::move(reply), "Claude usage API");
  if (!body.ok()) co_return LiveReading::fail(body.error().full());
  auto windows = claude_parse_usage(*body);
  if (windows.empty()) co_return LiveReading::fail("No active Claude rate-limit window");
  co_return LiveReading{std::move(windows), std::nullopt, std::nullopt};
}

}  // namespace mirvane::core
