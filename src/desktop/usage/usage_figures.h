// What the usage panel shows, worked out from the held snapshots and one
// summary: agent keys and device choices, the sidebar's totals and quota
// pills, the live-limit rows with their dial figures, the breakdown rows and
// the overview's chart bars and token mix. Plain functions, no Qt.
#pragma once

#include "core/model/devices/device_entry.h"
#include "core/model/themes/themes.h"
#include "core/links/usage/usage_records.h"
#include "core/links/usage/usage_summary.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Which devices the panel counts.
struct UsageDeviceScope {
  enum class Kind : uint8_t { AllDevices, ThisDevice, SingleDevice };
  Kind kind = Kind::AllDevices;
  std::string device_id;  // SingleDevice only

  static UsageDeviceScope all() { return {}; }
  static UsageDeviceScope this_device() { return {Kind::ThisDevice, {}}; }
  static UsageDeviceScope single(std::string id) { return {Kind::SingleDevice, std::move(id)}; }
  bool operator==(const UsageDeviceScope&) const = default;

  // None for all devices, "" for this device, else the id.
  std::optional<std::string> filter() const;
  // The device whose agent list and names apply: the id of one device only.
  std::optional<std::string> device() const;
};

bool usage_snapshot_in_scope(const core::DeviceUsageSnapshot& s, const std::optional<std::string>& filter);

struct UsageDeviceChoice {
  std::string id;
  std::string name;
  bool operator==(const UsageDeviceChoice&) const = default;
};
// Other devices that share or are reached over SSH, in list order.
std::vector<UsageDeviceChoice> usage_device_choices(const std::vector<core::peer::Device>& devices);

// Appends the keys of `ids` not yet in `seen`.
void merge_agent_keys(std::set<std::string>& seen, std::vector<std::string>& keys,
                      const std::vector<std::string>& ids);

// The scope button's text.
std::string usage_scope_label(const UsageDeviceScope& scope, const std::string& local_name,
                              const std::vector<UsageDeviceChoice>& choices);

// Theme roles of the quota colours.
enum class UsageTone : uint8_t { Danger, Warning, Success };
// Danger at 15 or less, warning at 35 or less, else (NaN too) success.
UsageTone usage_quota_tone(double remaining);
// `pct` rounded half away from zero, then "%".
std::string usage_whole_percent(double pct);

// A sidebar entry's short total: cost, else tokens, else an em dash.
std::string usage_entry_totals(const core::UsageSummary& summary, std::string_view key);

struct UsagePill {
  double level = 0;
  UsageTone tone = UsageTone::Success;
  std::string text;
};
// The lowest share left among the agent's Ok windows in scope; none without
// windows.
std::optional<UsagePill> usage_quota_pill(const std::vector<core::DeviceUsageSnapshot>& snapshots,
                                          const std::optional<std::string>& filter, std::string_view key);

// The sidebar footer.
std::string usage_range_label(core::UsageRange range);
std::string usage_sessions_text(uint64_t sessions);
double usage_total_cost(const core::UsageSummary& s);
std::string usage_footer_tokens(const core::UsageSummary& s);

// One row of the live quotas view.
struct LiveQuotaRow {
  std::string agent;  // the agent key
  std::optional<std::string> device_name;
  std::string provider;
  std::vector<core::LimitWindow> windows;
  core::LimitStatus status;
  bool operator==(const LiveQuotaRow&) const = default;
};
std::vector<LiveQuotaRow> usage_live_rows(const std::vector<core::DeviceUsageSnapshot>& snapshots,
                                          const UsageDeviceScope& scope,
                                          const std::vector<std::string>& agents, bool refreshing);

// Share of the window's length still to run; none without a reset time or
// a length (0 counts as none).
std::optional<double> limit_window_time_left_pct(const core::LimitWindow& w, int64_t now);

struct UsagePace {
  std::string label;  // translated
  UsageTone tone = UsageTone::Success;
};
std::optional<UsagePace> usage_pace(double remaining_clamped, std::optional<double> time_left);

// What one dial card shows of one window.
struct UsageDial {
  double remaining = 0;  // clamped to 0..100
  std::optional<double> time_left;
  UsageTone tone = UsageTone::Success;
  std::string percent;
  std::optional<UsagePace> pace;
  std::string reset;       // translated "resets now", a duration, or empty
  bool reset_icon = false;  // a duration gets the rotate icon
};
UsageDial usage_dial(const core::LimitWindow& w, int64_t now);

// Message of a row without windows.
std::string usage_no_window_message(const core::LimitStatus& status);

// 0 by model, 1 by time.
using UsageBreakdown = uint8_t;
// 0 cost, 1 tokens.
using UsageMetric = uint8_t;

struct BreakdownRow {
  std::optional<double> cost;  // none: unpriced
  std::string label;
  std::optional<std::string> agent;
  double share = 0;
  uint64_t tokens = 0;
  core::Color color;
  bool operator==(const BreakdownRow&) const = default;
};
std::vector<BreakdownRow> usage_breakdown_rows(const core::UsageSummary& s, UsageBreakdown tab, UsageMetric metric,
                                               bool dark, core::Color time_color);
// The bar scale: the largest share, at least 1.
double usage_breakdown_scale(const std::vector<BreakdownRow>& rows);
// A row's bar fraction: share / scale within 0.03..1.
double usage_bar_fraction(double share, double scale);

// The agent's chart colour.
core::Color usage_agent_color(std::string_view agent, bool dark);

// The overview's stacked bars: per bucket its segments (colour, value)
// from the bottom up.
struct UsageChartBars {
  std::vector<std::vector<double>> values;
  std::vector<std::vector<core::Color>> colors;
  double data_maximum = 0;
};
UsageChartBars usage_chart_bars(const core::UsageSummary& s, UsageMetric metric, bool dark);
// Axis labels: maximum, half, "0" (top to bottom); first, middle, last
// bucket short labels.
std::vector<std::string> usage_value_axis(double chart_maximum, UsageMetric metric);
std::vector<std::string> usage_time_axis(const core::UsageSummary& s);
// The (agent key, colour) pairs of series with a value in the metric.
std::vector<std::pair<std::string, core::Color>> usage_chart_legend(const core::UsageSummary& s,
                                                                    UsageMetric metric, bool dark);
std::string usage_headline(const core::UsageSummary& s, UsageMetric metric);
double usage_cache_hit_pct(const core::UsageSummary& s);
// Uncached input plus cache writes, saturating.
uint64_t usage_uncached_tokens(const core::UsageSummary& s);
// Cached, uncached, output over the total (1 when the total is 0).
std::vector<float> usage_token_shares(const core::UsageSummary& s);

}  // namespace mirvane::desktop
