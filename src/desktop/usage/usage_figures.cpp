/*
 * Turns usage summaries and quota snapshots into the texts, rows, colours and fractions that the
 * usage panel draws. The functions keep no state between calls and take everything they need as
 * arguments, so they can be called in any order. Throughout, metric 0 means cost and any other
 * value tokens. Missing, zero and NaN figures are settled here, so that the drawing code gets
 * bounded fractions and no division by zero.
 */
#include "desktop/usage/usage_figures.h"

#include "core/model/i18n/i18n.h"
#include "core/links/usage/model_price.h"
#include "core/links/usage/usage_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirvane::desktop {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Adds but stops at the maximum instead of wrapping. The test subtracts, which cannot overflow,
// where a + b could.
uint64_t sat(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }

// Takes red, green and blue from the high byte down: 0xd97757 gives 217, 119 and 87, each over
// 255, with full alpha.
core::Color hex(uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
          static_cast<float>(rgb & 0xff) / 255.0f, 1.0f};
}

std::string em_dash() { return "\u2014"; }

double row_cost(const core::AgentUsageRow& r) {
  return r.input_cost + r.cache_read_cost + r.cache_write_cost + r.output_cost;
}

uint64_t row_tokens(const core::AgentUsageRow& r) {
  return sat(sat(sat(r.input_tokens, r.cache_read_tokens), r.cache_write_tokens), r.output_tokens);
}

}  // namespace

// No filter and an empty one differ: nullopt lets every snapshot through, while the empty string
// picks this device, whose snapshots carry no device id.
std::optional<std::string> UsageDeviceScope::filter() const {
  switch (kind) {
    case Kind::AllDevices: return std::nullopt;
    case Kind::ThisDevice: return std::string();
    case Kind::SingleDevice: return device_id;
  }
  return std::nullopt;
}

// Nullopt for both other kinds, so unlike filter() this cannot tell all devices from this one.
std::optional<std::string> UsageDeviceScope::device() const {
  if (kind == Kind::SingleDevice) return device_id;
  return std::nullopt;
}

bool usage_snapshot_in_scope(const core::DeviceUsageSnapshot& s, const std::optional<std::string>& filter) {
  if (!filter) return true;
  // A snapshot without an id compares as the empty string and so matches the filter for this
  // device.
  return s.device_id.value_or(std::string()) == *filter;
}

// Offers other devices only, and of those the ones that share or have ssh set.
std::vector<UsageDeviceChoice> usage_device_choices(const std::vector<core::peer::Device>& devices) {
  std::vector<UsageDeviceChoice> out;
  for (const auto& d : devices)
    if (!d.is_self && (d.shares || d.ssh)) out.push_back({d.id, d.name});
  return out;
}

// Appends keys in the order they are first met; two ids with the same key give one entry. `seen`
// lives with the caller, so several id lists can be merged into one by repeated calls.
void merge_agent_keys(std::set<std::string>& seen, std::vector<std::string>& keys,
                      const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    auto key = core::usage_agent_key(id);
    // The insert copies the key, which leaves it whole for the move into `keys`.
    if (seen.insert(key).second) keys.push_back(std::move(key));
  }
}

std::string usage_scope_label(const UsageDeviceScope& scope, const std::string& local_name,
                              const std::vector<UsageDeviceChoice>& choices) {
  switch (scope.kind) {
    case UsageDeviceScope::Kind::AllDevices: return core::i18n_translate_owned("All devices");
    case UsageDeviceScope::Kind::ThisDevice: return local_name;
    case UsageDeviceScope::Kind::SingleDevice:
      for (const auto& c : choices)
        if (c.id == scope.device_id) return c.name;
      // A device that is not among the choices is shown by its id.
      return scope.device_id;
  }
  return {};
}

// The bounds belong to the worse tone: 15 is Danger and 35 is Warning. NaN fails both comparisons
// and ends as Success.
UsageTone usage_quota_tone(double x) {
  if (x <= 15) return UsageTone::Danger;
  if (x <= 35) return UsageTone::Warning;
  return UsageTone::Success;
}

// For example, 2.5 gives "3%" and -0.4 gives "0%".
std::string usage_whole_percent(double pct) {
  // std::round rounds halves away from zero; -0 prints as "0".
  double r = std::round(pct);
  return fmt::format("{:.0f}%", r == 0 ? 0.0 : r);
}

// Shows the first figure above zero, cost before tokens, and a dash when there is neither. `key`
// is compared with the row's agent as it stands, so the caller passes the form the summary uses.
std::string usage_entry_totals(const core::UsageSummary& summary, std::string_view key) {
  auto it = std::find_if(summary.agents.begin(), summary.agents.end(),
                         [&](const core::AgentUsageRow& r) { return r.agent == key; });
  if (it == summary.agents.end()) return em_dash();
  double cost = row_cost(*it);
  if (cost > 0) return core::usage_format_cost(cost);
  uint64_t tokens = row_tokens(*it);
  if (tokens > 0) return core::usage_format_tokens(tokens);
  return em_dash();
}

// The lowest remaining percentage over the agent's windows in scope, taken from Ok reports alone.
// Windows of 40, NaN and 12 give 12 and Danger. With no window at all there is no pill.
std::optional<UsagePill> usage_quota_pill(const std::vector<core::DeviceUsageSnapshot>& snapshots,
                                          const std::optional<std::string>& filter, std::string_view key) {
  bool any = false;
  std::optional<double> lowest;
  for (const auto& s : snapshots) {
    if (!usage_snapshot_in_scope(s, filter)) continue;
    for (const auto& l : s.limits) {
      if (l.status.kind != core::LimitStatus::Kind::Ok || core::usage_agent_key(l.agent) != key) continue;
      for (const auto& w : l.windows) {
        any = true;
        // Skipped for the minimum, though the window still counts as present.
        if (std::isnan(w.remaining_pct)) continue;
        if (!lowest || w.remaining_pct < *lowest) lowest = w.remaining_pct;
      }
    }
  }
  if (!any) return std::nullopt;
  double x = lowest.value_or(std::numeric_limits<double>::quiet_NaN());
  return UsagePill{x, usage_quota_tone(x), usage_whole_percent(x)};
}

// Whatever is not 0, 1 or 2 reads as 90 days.
std::string usage_range_label(core::UsageRange range) {
  switch (range) {
    case 0: return "Past 24h";
    case 1: return "7 days";
    case 2: return "30 days";
    default: return "90 days";
  }
}

std::string usage_sessions_text(uint64_t sessions) {
  if (sessions == 1) return core::i18n_translate_owned("1 session");
  auto n = std::to_string(sessions);
  return core::i18n_translate_fmt("{n} sessions", {{"n", n}});
}

double usage_total_cost(const core::UsageSummary& s) {
  return s.input_cost + s.cache_read_cost + s.cache_write_cost + s.output_cost;
}

std::string usage_footer_tokens(const core::UsageSummary& s) {
  return core::usage_format_tokens(s.total_tokens) + " \u00b7 " + usage_sessions_text(s.sessions);
}

// Gives each agent at least one row, in the order of `agents`. With all devices in scope and
// several good reports there is a row for each, named by device. Otherwise the first good report
// is used, then the first report of any kind for the sake of its status, and last a placeholder
// that depends on whether a refresh is running.
std::vector<LiveQuotaRow> usage_live_rows(const std::vector<core::DeviceUsageSnapshot>& snapshots,
                                          const UsageDeviceScope& scope,
                                          const std::vector<std::string>& agents, bool refreshing) {
  auto filter = scope.filter();
  std::vector<const core::DeviceUsageSnapshot*> kept;
  for (const auto& s : snapshots)
    if (usage_snapshot_in_scope(s, filter)) kept.push_back(&s);
  // Device names are only of use when two or more snapshots are in scope.
  const bool multi = scope.kind == UsageDeviceScope::Kind::AllDevices && kept.size() >= 2;
  std::vector<LiveQuotaRow> rows;
  for (const auto& agent : agents) {
    struct Report {
      const core::DeviceUsageSnapshot* snap;
      const core::ProviderLimits* limits;
    };
    std::vector<Report> reports, good;
    for (const auto* s : kept) {
      // Only the first entry for the agent in a snapshot is looked at.
      auto it = std::find_if(s->limits.begin(), s->limits.end(),
                             [&](const core::ProviderLimits& l) { return core::usage_agent_key(l.agent) == agent; });
      if (it == s->limits.end()) continue;
      reports.push_back({s, &*it});
      // An Ok report without windows is not good, but stays in `reports` as the fallback.
      if (it->status.kind == core::LimitStatus::Kind::Ok && !it->windows.empty()) good.push_back({s, &*it});
    }
    auto from = [&](const Report& r, std::optional<std::string> name) {
      rows.push_back({agent, std::move(name), r.limits->agent, r.limits->windows, r.limits->status});
    };
    if (multi && good.size() > 1) {
      for (const auto& r : good) from(r, r.snap->device_name);
    } else if (!good.empty()) {
      std::optional<std::string> name;
      // A single good report is named only when its snapshot has a device id; one from this device
      // has none and stays unnamed.
      if (multi && good[0].snap->device_id) name = good[0].snap->device_name;
      from(good[0], std::move(name));
    } else if (!reports.empty()) {
      from(reports[0], std::nullopt);
    } else {
      rows.push_back({agent, std::nullopt, agent, {},
                      refreshing ? core::LimitStatus::unavailable(core::i18n_translate_owned("Checking live limits…"))
                                 : core::LimitStatus::unsupported()});
    }
  }
  return rows;
}

// The part of the window still ahead, from 0 to 100: a window of 18000 seconds that resets in 4500
// gives 25. A reset already past gives 0. An unknown reset or a missing or zero length gives
// nullopt.
std::optional<double> limit_window_time_left_pct(const core::LimitWindow& w, int64_t now) {
  if (!w.resets_at || !w.window_secs || *w.window_secs == 0) return std::nullopt;
  // Far times: the difference is worked out without overflow.
  double left = std::max(static_cast<double>(*w.resets_at) - static_cast<double>(now), 0.0);
  return std::min(100.0, left / static_cast<double>(*w.window_secs) * 100.0);
}

// Compares quota left `x` with time left `t`, both in percent. 30 against 50 is 20 behind, a fast
// burn; 45 against 50 is within the margin of 10, on pace. The low check comes first, so a quota
// of 10 is low even just before the reset. Without a time only a nearly full quota gets a verdict.
std::optional<UsagePace> usage_pace(double x, std::optional<double> t) {
  if (t) {
    if (x <= 12) return UsagePace{core::i18n_translate_owned("Low quota"), UsageTone::Danger};
    if (x - *t < -10) return UsagePace{core::i18n_translate_owned("Fast burn"), UsageTone::Warning};
    return UsagePace{core::i18n_translate_owned("On pace"), UsageTone::Success};
  }
  if (x >= 99.5) return UsagePace{core::i18n_translate_owned("Quota available"), UsageTone::Success};
  return std::nullopt;
}

UsageDial usage_dial(const core::LimitWindow& w, int64_t now) {
  UsageDial d;
  // NaN counts as above 35 for the colour; for the figures it is 0.
  d.tone = usage_quota_tone(w.remaining_pct);
  d.remaining = std::isnan(w.remaining_pct) ? 0.0 : std::clamp(w.remaining_pct, 0.0, 100.0);
  // NaN must not pass here: its figure is 0, which would turn the tone to Danger.
  if (!std::isnan(w.remaining_pct)) d.tone = usage_quota_tone(d.remaining);
  d.time_left = limit_window_time_left_pct(w, now);
  d.percent = usage_whole_percent(d.remaining);
  d.pace = usage_pace(d.remaining, d.time_left);
  auto reset = core::usage_reset_text(w.resets_at, now);
  // Compared before translation, so this depends on usage_reset_text returning exactly these
  // words. Other texts get the icon unless they are empty.
  if (reset == "resets now") {
    d.reset = core::i18n_translate_owned("resets now");
  } else {
    d.reset_icon = !reset.empty();
    d.reset = std::move(reset);
  }
  return d;
}

// Only Unavailable brings its own reason, which is passed on as it came.
std::string usage_no_window_message(const core::LimitStatus& status) {
  switch (status.kind) {
    case core::LimitStatus::Kind::Ok: return core::i18n_translate_owned("No active rate-limit window.");
    case core::LimitStatus::Kind::Unavailable: return status.reason;
    case core::LimitStatus::Kind::Unsupported:
      return core::i18n_translate_owned("Live rate-limit quotas are not reported by this provider.");
  }
  return {};
}

// Tab 0 gives a row for each model, sorted by the metric; any other tab gives the time buckets,
// last one first. Shares are filled in at the end, in one pass for both kinds.
std::vector<BreakdownRow> usage_breakdown_rows(const core::UsageSummary& s, UsageBreakdown tab, UsageMetric metric,
                                               bool dark, core::Color time_color) {
  std::vector<BreakdownRow> rows;
  if (tab == 0) {
    std::vector<const core::ModelUsageRow*> models;
    for (const auto& m : s.models) models.push_back(&m);
    // An unpriced model sorts as -1, behind a priced one that cost 0.
    auto key = [](const core::ModelUsageRow* m) { return m->priced ? m->cost : -1.0; };
    if (metric == 0) {
      // Cost decides, tokens break ties, and the stable sort keeps the summary's order for what is
      // still equal.
      std::stable_sort(models.begin(), models.end(), [&](auto* a, auto* b) {
        double ka = key(a), kb = key(b);
        if (ka > kb) return true;
        if (ka < kb) return false;  // NaN costs compare as equal
        return a->tokens > b->tokens;
      });
    } else {
      std::stable_sort(models.begin(), models.end(), [](auto* a, auto* b) { return a->tokens > b->tokens; });
    }
    for (const auto* m : models) {
      BreakdownRow r;
      if (m->priced) r.cost = m->cost;
      r.label = m->model;
      r.agent = m->agent;
      r.tokens = m->tokens;
      r.color = usage_agent_color(m->agent, dark);
      rows.push_back(std::move(r));
    }
  } else {
    for (auto it = s.buckets.rbegin(); it != s.buckets.rend(); ++it) {
      // Drops buckets with nothing to show; the negated comparison also holds for a NaN cost.
      if (it->tokens == 0 && !(it->cost > 0)) continue;
      // The 0 is the share, set below.
      rows.push_back({it->cost, it->label, std::nullopt, 0, it->tokens, time_color});
    }
  }
  const double total_cost = usage_total_cost(s);
  // Shares are of the whole summary, not of the rows listed: a cost of 3 out of 12 gives 25.
  // Unpriced models count as 0, and a total of zero gives 0 for every row.
  for (auto& r : rows) {
    if (metric == 0)
      r.share = total_cost > 0 ? r.cost.value_or(0) / total_cost * 100 : 0;
    else
      r.share = s.total_tokens ? static_cast<double>(r.tokens) / static_cast<double>(s.total_tokens) * 100 : 0;
  }
  return rows;
}

double usage_breakdown_scale(const std::vector<BreakdownRow>& rows) {
  double m = 1.0;
  for (const auto& r : rows)
    if (r.share > m) m = r.share;
  return m;
}

// The result lies between 0.03 and 1, whatever the input; NaN is caught first because clamp would
// let it through.
double usage_bar_fraction(double share, double scale) {
  double f = share / scale;
  if (std::isnan(f)) return 0.03;
  return std::clamp(f, 0.03, 1.0);
}

// Known agents have fixed colours, some with a separate one for dark themes. Others get one of
// five from a hash of their key, the same in every run, and there `dark` makes no difference.
core::Color usage_agent_color(std::string_view agent, bool dark) {
  auto key = core::usage_agent_key(agent);
  struct Known {
    std::string_view key;
    uint32_t light, dark;
  };
  static constexpr Known kKnown[] = {
      {"claude", 0xd97757, 0xd97757},  {"codex", 0x4f5ee6, 0x7c8aff},    {"gemini", 0x3186ff, 0x3186ff},
      {"antigravity", 0x0284c7, 0x38bdf8}, {"cursor", 0x14b8a6, 0x14b8a6}, {"opencode", 0x10b981, 0x10b981},
      {"openclaw", 0xef4444, 0xef4444}, {"kimi", 0x2563eb, 0x2563eb},     {"zari", 0x8b5cf6, 0x8b5cf6},
      {"pi", 0xd97706, 0xd97706},
  };
  for (const auto& k : kKnown)
    if (k.key == key) return hex(dark ? k.dark : k.light);
  static constexpr uint32_t kPalette[] = {0x6366f1, 0x14b8a6, 0xf59e0b, 0xec4899, 0x84cc16};
  uint64_t h = 0;
  // Unsigned arithmetic wraps, so long keys are fine, and unsigned char makes bytes above 127
  // count alike on all platforms. "ab" gives 97 * 31 + 98 = 3105, and 3105 % 5 = 0 picks the first
  // colour.
  for (unsigned char c : key) h = h * 31 + c;
  return hex(kPalette[h % 5]);
}

// Builds a stack of values for each bucket, in the order of the summary's agents. Values and
// colours run in parallel and must be pushed together. data_maximum is raised to the tallest
// stack, so 3 and 4 in one bucket count as 7.
UsageChartBars usage_chart_bars(const core::UsageSummary& s, UsageMetric metric, bool dark) {
  UsageChartBars out;
  const size_t n = s.buckets.size();
  out.values.resize(n);
  out.colors.resize(n);
  std::vector<double> sums(n, 0.0);
  for (const auto& series : s.agents) {
    const auto color = usage_agent_color(series.agent, dark);
    for (size_t i = 0; i < n; ++i) {
      double v = 0;
      if (metric == 0) {
        // A series shorter than the bucket list counts as 0 for the rest.
        if (i < series.cost_by_bucket.size()) v = series.cost_by_bucket[i];
      } else if (i < series.tokens_by_bucket.size()) {
        v = static_cast<double>(series.tokens_by_bucket[i]);
      }
      // Also true for NaN, which would otherwise spoil the sum.
      if (!(v > 0)) continue;
      out.values[i].push_back(v);
      out.colors[i].push_back(color);
      sums[i] += v;
    }
  }
  for (double v : sums) out.data_maximum = std::max(out.data_maximum, v);
  return out;
}

// Labels from the top down: the maximum, its half and zero. Halves of tokens are rounded up, so a
// maximum of 5 has 3 in the middle.
std::vector<std::string> usage_value_axis(double m, UsageMetric metric) {
  auto text = [&](double v) -> std::string {
    if (!(v > 0)) return "0";
    if (metric == 0) return core::usage_format_cost(v);
    return core::usage_format_tokens(static_cast<uint64_t>(std::llround(v)));
  };
  return {text(m), text(m / 2), "0"};
}

// Labels for the left, middle and right: 24 buckets use 0, 12 and 23. A single bucket gives the
// same label three times.
std::vector<std::string> usage_time_axis(const core::UsageSummary& s) {
  const size_t n = s.buckets.size();
  if (n == 0) return {"", "", ""};
  return {s.buckets[0].short_label, s.buckets[n / 2].short_label, s.buckets[n - 1].short_label};
}

// Goes by each agent's totals for the chosen metric, so an agent with tokens but no cost is listed
// under tokens only.
std::vector<std::pair<std::string, core::Color>> usage_chart_legend(const core::UsageSummary& s,
                                                                    UsageMetric metric, bool dark) {
  std::vector<std::pair<std::string, core::Color>> out;
  for (const auto& series : s.agents) {
    bool listed = metric == 0 ? row_cost(series) > 0 : row_tokens(series) != 0;
    if (listed) out.emplace_back(series.agent, usage_agent_color(series.agent, dark));
  }
  return out;
}

std::string usage_headline(const core::UsageSummary& s, UsageMetric metric) {
  return metric == 0 ? core::usage_format_cost(usage_total_cost(s)) : core::usage_format_tokens(s.total_tokens);
}

// Cache reads as a part of all input, output left out: 60 read, 30 fresh and 10 written give 60.
double usage_cache_hit_pct(const core::UsageSummary& s) {
  uint64_t d = sat(sat(s.cache_read_tokens, s.input_tokens), s.cache_write_tokens);
  if (d == 0) return 0;
  return static_cast<double>(s.cache_read_tokens) / static_cast<double>(d) * 100;
}

uint64_t usage_uncached_tokens(const core::UsageSummary& s) { return sat(s.input_tokens, s.cache_write_tokens); }

std::vector<float> usage_token_shares(const core::UsageSummary& s) {
  // The divisor is the summary's own total, not the sum of the three parts, so the shares add up
  // to 1 only if those agree. With no total, 1 avoids dividing by zero.
  float t = s.total_tokens ? static_cast<float>(s.total_tokens) : 1.0f;
  return {static_cast<float>(s.cache_read_tokens) / t,
          static_cast<float>(usage_uncached_tokens(s)) / t,
          static_cast<float>(s.output_tokens) / t};
}

}  // namespace mirvane::desktop
