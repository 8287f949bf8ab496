#include "core/links/usage/codex_usage.h"

#include "base/utf8.h"
#include "core/links/usage/usage_format.h"
#include "core/links/usage/usage_scan_io.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

struct WindowDefault {
  std::string_view key;
  std::string_view label;
  uint64_t seconds;
};
constexpr WindowDefault kWindows[] = {{"primary", "Session", 18000}, {"secondary", "Weekly", 604800}};

std::vector<LimitWindow> read_windows(const codec::Value& limits) {
  std::vector<LimitWindow> out;
  for (const auto& window : kWindows) {
    const codec::Value* w = limits.find(window.key);
    const codec::Value* used = usage_member(w, "used_percent");
    if (!used || !used->is_number()) continue;
    double pct = used->is_f64() ? used->as_f64()
                 : used->is_u64() ? static_cast<double>(used->as_u64())
                                  : static_cast<double>(used->as_i64());
    const codec::Value* minutes = usage_member(w, "window_minutes");
    uint64_t secs = window.seconds;
    if (minutes && minutes->is_u64() && minutes->as_u64() <= std::numeric_limits<uint64_t>::max() / 60)
      secs = minutes->as_u64() * 60;
    std::string label(secs >= 518400 ? "Weekly" : secs <= 43200 ? "Session" : window.label);
    LimitWindow lw;
    lw.label = std::move(label);
    lw.used_pct = std::clamp(pct, 0.0, 100.0);
    if (std::isnan(lw.used_pct)) lw.used_pct = 0;
    lw.remaining_pct = std::clamp(100.0 - lw.used_pct, 0.0, 100.0);
    const codec::Value* resets = usage_member(w, "resets_at");
    if (resets && resets->is_i64()) {
      lw.resets_at = resets->as_i64();
    } else if (resets && resets->is_u64() &&
               resets->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      lw.resets_at = static_cast<int64_t>(resets->as_u64());
    }
    lw.window_secs = secs;
    if (window.key == "secondary") {
      if (const codec::Value* credits = limits.find("credits")) lw.extra = codex_credits_text(credits);
    }
    out.push_back(std::move(lw));
  }
  return out;
}

struct Totals {
  uint64_t input = 0, cached = 0, output = 0;
};

Totals read_totals(const codec::Value& v) {
  return {usage_count(v.find("input_tokens")), usage_count(v.find("cached_input_tokens")),
          usage_count(v.find("output_tokens"))};
}

}  // namespace

std::optional<std::string> codex_credits_text(const codec::Value* credits) {
  if (!credits || !credits->is_object()) return std::nullopt;
  if (const codec::Value* u = credits->find("unlimited"); u && u->is_bool() && u->as_bool())
    return std::string("\u221E");
  const codec::Value* b = credits->find("balance");
  if (!b) return std::nullopt;
  double balance;
  if (b->is_f64()) {
    balance = b->as_f64();
  } else if (b->is_u64()) {
    balance = static_cast<double>(b->as_u64());
  } else if (b->is_i64()) {
    balance = static_cast<double>(b->as_i64());
  } else if (b->is_string()) {
    std::string text(base::trim_unicode_space(b->as_string()));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    balance = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(balance) || balance <= 0) return std::nullopt;
  double r = std::round(balance);
  if (std::fabs(balance - r) < 0.000001 && r < 1.8e19)
    return usage_group_thousands(static_cast<uint64_t>(r));
  std::string s = fmt::format("{:.2f}", balance);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

CachedFileUsage read_codex_usage_file(std::FILE* file, const std::filesystem::path& path) {
  CachedFileUsage out;
  std::string session = usage_file_stem(path);
  std::string model = "gpt-5";
  std::optional<Totals> previous;
  JsonlLineReader reader(file);
  std::string line;
  while (reader.next(line) == JsonlLineReader::Step::Line) {
    if (line.find("token_count") == std::string::npos && line.find("turn_context") == std::string::npos &&
        line.find("session_meta") == std::string::npos)
      continue;
    auto parsed = codec::parse(line);
    if (!parsed.ok()) continue;
    const codec::Value& rec = *parsed;
    const std::string* type = usage_text(&rec, "type");
    if (!type) continue;
    const codec::Value* payload = usage_member(&rec, "payload");
    if (*type == "session_meta") {
      if (const std::string* id = usage_text(payload, "id")) session = *id;
      if (const std::string* m = usage_text(payload, "model")) model = *m;
      continue;
    }
    if (*type == "turn_context") {
      if (const std::string* m = usage_text(payload, "model"); m && !m->empty()) model = *m;
      continue;
    }
    if (*type != "event_msg") continue;
    const std::string* ptype = usage_text(payload, "type");
    if (!ptype || *ptype != "token_count") continue;
    int64_t ts = read_usage_timestamp(rec.find("timestamp")).value_or(0);

    if (const codec::Value* rl = usage_member(payload, "rate_limits"); rl && rl->is_object()) {
      auto windows = read_windows(*rl);
      if (!windows.empty() && (!out.limits || ts >= out.limits->first))
        out.limits = TimedLimits{ts, std::move(windows)};
    }

    const codec::Value* info = usage_member(payload, "info");
    if (!info || !info->is_object()) continue;
    Totals amount;
    if (const codec::Value* total = info->find("total_token_usage"); total && total->is_object()) {
      Totals now = read_totals(*total);
      if (previous && now.input >= previous->input && now.cached >= previous->cached &&
          now.output >= previous->output) {
        amount = {now.input - previous->input, now.cached - previous->cached, now.output - previous->output};
      } else {
        amount = now;
      }
      previous = now;
    } else if (const codec::Value* last = info->find("last_token_usage"); last && last->is_object()) {
      amount = read_totals(*last);
    } else {
      continue;
    }
    if (ts < 0 || (amount.input == 0 && amount.output == 0)) continue;
    UsageEvent ev;
    ev.timestamp = ts;
    ev.agent = "codex";
    ev.model = model;
    ev.session_id = session;
    ev.cache_read = std::min(amount.input, amount.cached);
    ev.uncached_input = amount.input - ev.cache_read;
    ev.cache_write = 0;
    ev.output = amount.output;
    out.events.push_back(std::move(ev));
  }
  return out;
}

}  // namespace mirvane::core
