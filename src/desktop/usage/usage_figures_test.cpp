/*
 * Pins down the usage panel's figures with hand-built records: no widget, clock or network takes
 * part, and the time is passed in as a plain number. Two small builders make limit windows and
 * device snapshots, which feed the quota pill, live row and dial tests. The breakdown and overview
 * tests fill a summary directly, totals included, so a total must be kept in step by hand with the
 * rows it is meant to cover. Expected texts are compared literally, so a change of wording or
 * number format in the figures shows up here.
 */
#include "desktop/usage/usage_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirvane::desktop {
namespace {

using core::DeviceUsageSnapshot;
using core::LimitStatus;
using core::LimitWindow;
using core::ProviderLimits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a window with a fixed label and a used share that complements the remaining one. Values
// outside 0..100 and NaN pass through unchanged, which the clamping and NaN cases rely on. Leaving
// out the reset time or the length gives a window with no time left to compute.
LimitWindow window(double remaining, std::optional<int64_t> resets = {}, std::optional<uint64_t> secs = {}) {
  LimitWindow w;
  w.label = "Session";
  w.remaining_pct = remaining;
  w.used_pct = 100 - remaining;
  w.resets_at = resets;
  w.window_secs = secs;
  return w;
}

// A nullopt id marks the snapshot as this device's own; other devices carry their id.
DeviceUsageSnapshot snap(std::optional<std::string> id, std::string name, std::vector<ProviderLimits> limits) {
  DeviceUsageSnapshot s;
  s.device_id = std::move(id);
  s.device_name = std::move(name);
  s.limits = std::move(limits);
  return s;
}

// The set carries over between the two calls, so the second call's "Codex" is dropped against the
// first call's "codex". Keys compare by base, without case or profile suffix:
// "claude-profile-work" adds nothing after "claude".
TEST(UsageAgentKeys, MergeKeepsFirstOfEachBase) {
  std::set<std::string> seen;
  std::vector<std::string> keys;
  merge_agent_keys(seen, keys, {"claude", "codex", "claude-profile-work"});
  merge_agent_keys(seen, keys, {"Codex", "gemini"});
  EXPECT_EQ(keys, (std::vector<std::string>{"claude", "codex", "gemini"}));
}

// "Me" is left out although it shares, and "Quiet" because it neither shares nor uses SSH. Two
// devices named "Box" both stay, since the id tells them apart, and a name that looks like markup
// comes through unchanged.
TEST(UsageDeviceChoices, OnlyOtherSharingOrSshDevices) {
  std::vector<core::peer::Device> devices(5);
  devices[0] = {.id = "me", .name = "Me", .is_self = true, .shares = true};
  devices[1] = {.id = "a", .name = "Box", .shares = true};
  devices[2] = {.id = "b", .name = "Quiet"};
  devices[3] = {.id = "c", .name = "Box", .ssh = true};
  devices[4] = {.id = "d", .name = "<b>x</b>", .shares = true};
  auto choices = usage_device_choices(devices);
  EXPECT_EQ(choices, (std::vector<UsageDeviceChoice>{{"a", "Box"}, {"c", "Box"}, {"d", "<b>x</b>"}}));
  EXPECT_EQ(usage_scope_label(UsageDeviceScope::single("c"), "Me", choices), "Box");
  // An id that is no longer among the choices still gives a label: the id itself.
  EXPECT_EQ(usage_scope_label(UsageDeviceScope::single("gone"), "Me", choices), "gone");
  EXPECT_EQ(usage_scope_label(UsageDeviceScope::this_device(), "Me", choices), "Me");
  EXPECT_EQ(usage_scope_label(UsageDeviceScope::all(), "Me", choices), "All devices");
}

TEST(UsageTones, ThresholdsAndPercentText) {
  struct Case {
    double x;
    UsageTone tone;
    const char* text;
  };
  // The tone follows the unrounded value, so 15 and 15.01 both read "15%" but differ in tone. 12.5
  // must give "13%", where rounding half to even would give "12%", and -0.2 must not turn into
  // "-0%". Neither function clamps: 120 and -5 keep their values in the text.
  const Case cases[] = {{15, UsageTone::Danger, "15%"},      {15.01, UsageTone::Warning, "15%"},
                        {35, UsageTone::Warning, "35%"},     {35.01, UsageTone::Success, "35%"},
                        {12.5, UsageTone::Danger, "13%"},    {99.6, UsageTone::Success, "100%"},
                        {120, UsageTone::Success, "120%"},   {-5, UsageTone::Danger, "-5%"},
                        {-0.2, UsageTone::Danger, "0%"},     {kNaN, UsageTone::Success, "nan%"}};
  for (const auto& c : cases) {
    EXPECT_EQ(usage_quota_tone(c.x), c.tone) << c.x;
    EXPECT_EQ(usage_whole_percent(c.x), c.text) << c.x;
  }
}

// Four reports match the agent's base key, but the 1 and 2 percent windows belong to reports that
// are not Ok and must not win. That leaves 40 on this device and 12 on the other, whose key
// differs in case and profile suffix, so the minimum over all devices is 12.
TEST(UsageQuotaPill, LowestOkWindowInScope) {
  ProviderLimits mine{"claude", {window(40)}, LimitStatus::ok()};
  ProviderLimits other{"Claude-profile-work", {window(12)}, LimitStatus::ok()};
  ProviderLimits down{"claude", {window(1)}, LimitStatus::unavailable("Sign in")};
  ProviderLimits none{"claude", {window(2)}, LimitStatus::unsupported()};
  std::vector<DeviceUsageSnapshot> snaps = {snap(std::nullopt, "Me", {mine, down}),
                                            snap("b", "Box", {other, none})};
  auto all = usage_quota_pill(snaps, std::nullopt, "claude");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->text, "12%");
  EXPECT_EQ(all->tone, UsageTone::Danger);
  // An engaged but empty filter is not the same as nullopt: it keeps just the snapshot without a
  // device id, so the other device's 12 drops out and 40 remains.
  auto here = usage_quota_pill(snaps, std::string(), "claude");
  ASSERT_TRUE(here);
  EXPECT_EQ(here->text, "40%");
  EXPECT_FALSE(usage_quota_pill(snaps, std::string("gone"), "claude"));
  EXPECT_FALSE(usage_quota_pill(snaps, std::nullopt, "codex"));
  // NaN is ignored beside a number.
  ProviderLimits odd{"codex", {window(kNaN), window(70)}, LimitStatus::ok()};
  EXPECT_EQ(usage_quota_pill({snap(std::nullopt, "Me", {odd})}, std::nullopt, "codex")->text, "70%");
}

TEST(UsageEntryTotals, CostThenTokensThenDash) {
  core::UsageSummary s;
  core::AgentUsageRow priced;
  priced.agent = "claude";
  priced.output_cost = 1.25;
  priced.output_tokens = 5;
  core::AgentUsageRow unpriced;
  unpriced.agent = "kimi";
  unpriced.input_tokens = 12300;
  core::AgentUsageRow huge;
  huge.agent = "zari";
  // The two counts together exceed what 64 bits can hold. The expected text is about 2^64 in
  // billions, not twice that, so the sum stays within uint64_t.
  huge.input_tokens = huge.output_tokens = std::numeric_limits<uint64_t>::max() - 1;
  core::AgentUsageRow empty;
  empty.agent = "pi";
  s.agents = {priced, unpriced, huge, empty};
  EXPECT_EQ(usage_entry_totals(s, "claude"), "$1.25");
  EXPECT_EQ(usage_entry_totals(s, "kimi"), "12.3K");
  EXPECT_EQ(usage_entry_totals(s, "zari"), "18446744074B");
  EXPECT_EQ(usage_entry_totals(s, "pi"), "\u2014");
  // An agent with no row at all reads the same as one whose row is all zero.
  EXPECT_EQ(usage_entry_totals(s, "codex"), "\u2014");
  EXPECT_EQ(usage_sessions_text(0), "0 sessions");
  EXPECT_EQ(usage_sessions_text(1), "1 session");
  // The footer takes its numbers from the summary's own fields: it shows 12.3K even though the
  // agent rows above add up to far more.
  s.total_tokens = 12300;
  s.sessions = 5;
  EXPECT_EQ(usage_footer_tokens(s), "12.3K \u00b7 5 sessions");
}

// Covers how reports turn into rows. Several good reports for one agent give a row per device,
// each labelled. Without a good report a failed one supplies the status, and an agent nobody
// reported on still gets a placeholder row. Rows follow the order of the agent list passed in.
TEST(UsageLiveRows, ReportsByScope) {
  ProviderLimits a{"codex", {window(50)}, LimitStatus::ok()};
  ProviderLimits b{"codex", {window(20)}, LimitStatus::ok()};
  ProviderLimits bad{"gemini", {}, LimitStatus::unavailable("Sign in to Gemini")};
  std::vector<DeviceUsageSnapshot> two = {snap(std::nullopt, "Me", {a}), snap("b", "Box", {b, bad})};
  auto rows = usage_live_rows(two, UsageDeviceScope::all(), {"codex", "gemini", "claude"}, false);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].device_name, "Me");
  EXPECT_EQ(rows[1].device_name, "Box");
  EXPECT_EQ(rows[2].status, bad.status);
  EXPECT_FALSE(rows[2].device_name);
  // With no report to name the provider, the agent key stands in for it.
  EXPECT_EQ(rows[3].provider, "claude");
  EXPECT_EQ(rows[3].status, LimitStatus::unsupported());
  // The same missing report reads as a check in progress while a refresh runs, and as unsupported
  // otherwise.
  auto busy = usage_live_rows(two, UsageDeviceScope::all(), {"claude"}, true);
  EXPECT_EQ(busy[0].status, LimitStatus::unavailable("Checking live limits…"));
  // One good report from this device: no label; from another: its name.
  std::vector<DeviceUsageSnapshot> mine_good = {snap(std::nullopt, "Me", {a}), snap("b", "Box", {bad})};
  EXPECT_FALSE(usage_live_rows(mine_good, UsageDeviceScope::all(), {"codex"}, false)[0].device_name);
  std::vector<DeviceUsageSnapshot> other_good = {snap(std::nullopt, "Me", {}), snap("b", "Box", {b})};
  EXPECT_EQ(usage_live_rows(other_good, UsageDeviceScope::all(), {"codex"}, false)[0].device_name, "Box");
  // A single-device scope is never multi-device.
  auto single = usage_live_rows(two, UsageDeviceScope::single("b"), {"codex"}, false);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_FALSE(single[0].device_name);
  EXPECT_EQ(single[0].windows[0].remaining_pct, 20);
}

// Here T is the share of the window still to run: 2880 of 7200 seconds is 40. With 12.5 left
// against T 40 the quota burns too fast, while 40 left against T 50 is still on pace. At 12 left
// the low-quota label takes precedence over the comparison. Without T, a pace label appears just
// for a nearly full quota: 99.5 gets one, 99.4 does not. Clamping comes before the text, so -5
// reads "0%" and 130 reads "100%".
TEST(UsageDial, PaceResetAndClamping) {
  const int64_t now = 1'000'000;
  struct Case {
    double remaining;
    std::optional<int64_t> resets;
    std::optional<uint64_t> secs;
    const char* percent;
    std::optional<std::string> pace;
    UsageTone ring;
  };
  const Case cases[] = {
      {12, now + 3600, 7200, "12%", "Low quota", UsageTone::Danger},
      {12.5, now + 2880, 7200, "13%", "Fast burn", UsageTone::Danger},  // T 40
      {30, now + 1800, 7200, "30%", "On pace", UsageTone::Warning},     // T 25
      {40, now + 3600, 7200, "40%", "On pace", UsageTone::Success},     // x - T = -10
      {99.5, std::nullopt, std::nullopt, "100%", "Quota available", UsageTone::Success},
      {99.4, std::nullopt, 3600, "99%", std::nullopt, UsageTone::Success},
      {99.4, now + 100, 0, "99%", std::nullopt, UsageTone::Success},  // window_secs 0: no T
      {-5, std::nullopt, std::nullopt, "0%", std::nullopt, UsageTone::Danger},
      {130, std::nullopt, std::nullopt, "100%", "Quota available", UsageTone::Success},
      {42.5, std::nullopt, std::nullopt, "43%", std::nullopt, UsageTone::Success},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remaining);
    auto d = usage_dial(window(c.remaining, c.resets, c.secs), now);
    EXPECT_EQ(d.percent, c.percent);
    EXPECT_EQ(d.tone, c.ring);
    EXPECT_EQ(d.pace ? std::optional<std::string>(d.pace->label) : std::nullopt, c.pace);
  }
  // 30 of 600 seconds leaves 5 percent, and a reset this close is worded as happening now, without
  // the icon.
  auto soon = usage_dial(window(50, now + 30, 600), now);
  EXPECT_EQ(soon.reset, "resets now");
  EXPECT_FALSE(soon.reset_icon);
  EXPECT_NEAR(*soon.time_left, 5, 1e-9);
  // A reset time already past gives 0, not a negative share.
  auto past = usage_dial(window(50, now - 500, 600), now);
  EXPECT_EQ(*past.time_left, 0);
  // The difference between these two times does not fit in int64_t, so a plain signed subtraction
  // would be undefined behaviour. The share must still come out as 100.
  auto far = usage_dial(window(50, std::numeric_limits<int64_t>::max(), 1), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(*far.time_left, 100);
  auto later = usage_dial(window(50, now + 7500, 18000), now);
  EXPECT_TRUE(later.reset_icon);
  EXPECT_FALSE(later.reset.empty());
  EXPECT_TRUE(usage_dial(window(50), now).reset.empty());
}

// A zero cost and a missing price are different things, so `priced` is passed separately from the
// cost.
core::ModelUsageRow model(std::string agent, std::string name, double cost, uint64_t tokens, bool priced) {
  return {std::move(agent), std::move(name), cost, tokens, priced};
}

std::vector<std::string> labels(const std::vector<BreakdownRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.label);
  return out;
}

// Totals match the rows: costs sum to 4.5 and tokens to 10,000,600. By cost, opus-b and opus tie
// at 2.0, and opus-b with 300 tokens goes ahead of opus with 200 although it comes later in the
// input. The unpriced model sorts last with no cost and a zero share, yet leads by tokens.
TEST(UsageBreakdownRows, OrderSharesAndScale) {
  core::UsageSummary s;
  s.models = {model("codex", "cheap", 0.5, 100, true), model("kimi", "free", 0, 10'000'000, false),
              model("claude", "opus", 2.0, 200, true), model("claude", "opus-b", 2.0, 300, true)};
  s.output_cost = 4.5;
  s.total_tokens = 10'000'600;
  auto by_cost = usage_breakdown_rows(s, 0, 0, false, {});
  EXPECT_EQ(labels(by_cost), (std::vector<std::string>{"opus-b", "opus", "cheap", "free"}));
  EXPECT_FALSE(by_cost[3].cost);
  EXPECT_EQ(by_cost[3].share, 0);
  EXPECT_NEAR(by_cost[0].share, 2.0 / 4.5 * 100, 1e-9);
  EXPECT_EQ(by_cost[0].color, usage_agent_color("claude", false));
  auto by_tokens = usage_breakdown_rows(s, 0, 1, true, {});
  EXPECT_EQ(by_tokens[0].label, "free");
  double scale = usage_breakdown_scale(by_tokens);
  // The largest share sets the scale, so its own bar is exactly full.
  EXPECT_EQ(usage_bar_fraction(by_tokens[0].share, scale), 1);
  // 0.5 / 80 is 0.00625, which is raised to 0.03 so the bar stays visible.
  EXPECT_EQ(usage_bar_fraction(0.5, 80), 0.03);
  EXPECT_EQ(usage_breakdown_scale({BreakdownRow{.share = 0.4}}), 1.0);

  core::UsageSummary t;
  // Buckets with neither cost nor tokens are dropped. The rest run newest first whatever the
  // metric: the last bucket, with 7 tokens and no cost, precedes the one that holds the whole cost
  // and so has a share of 100.
  t.buckets = {{"Dec 5, 2026", "Dec 5", 0, 0}, {"Dec 6, 2026", "Dec 6", 0.25, 10}, {"Dec 7, 2026", "Dec 7", 0, 0},
               {"Dec 8, 2026", "Dec 8", 0, 7}};
  t.total_tokens = 17;
  t.output_cost = 0.25;
  auto by_day = usage_breakdown_rows(t, 1, 0, false, {1, 0, 0, 1});
  EXPECT_EQ(labels(by_day), (std::vector<std::string>{"Dec 8, 2026", "Dec 6, 2026"}));
  EXPECT_EQ(by_day[1].share, 100);
  EXPECT_FALSE(by_day[0].agent);
}

TEST(UsageAgentColor, KnownKeysDarkVariantsAndHash) {
  auto c = usage_agent_color("Codex-profile-Work", false);
  EXPECT_EQ(c, usage_agent_color("codex", false));
  EXPECT_NE(usage_agent_color("codex", true), c);
  EXPECT_NE(usage_agent_color("antigravity", true), usage_agent_color("antigravity", false));
  EXPECT_EQ(usage_agent_color("claude", true), usage_agent_color("claude", false));
  // Packs the float channels back into 0xRRGGBB. Rounding matters here, as truncation could land
  // one below the original byte.
  auto rgb = [](core::Color k) {
    return (static_cast<int>(std::lround(k.r * 255)) << 16) | (static_cast<int>(std::lround(k.g * 255)) << 8) |
           static_cast<int>(std::lround(k.b * 255));
  };
  EXPECT_EQ(rgb(usage_agent_color("", false)), 0x6366f1);
  // "a" = 97, 97 mod 5 = 2.
  EXPECT_EQ(rgb(usage_agent_color("a", false)), 0xf59e0b);
  // "ab" = 97 * 31 + 98 = 3105, mod 5 = 0.
  EXPECT_EQ(rgb(usage_agent_color("ab", true)), 0x6366f1);
  // The hash would give 112 * 31 + 105 = 3577, mod 5 = 2, the same colour as "a". The different
  // value expected here shows that "pi" has a colour of its own.
  EXPECT_EQ(rgb(usage_agent_color("pi", false)), 0xd97706);
}

TEST(UsageOverviewFigures, BarsAxesLegendAndMix) {
  core::UsageSummary empty;
  // Seven buckets and no agents: the chart keeps one empty bar per bucket, so the time axis stays
  // intact.
  empty.buckets.resize(7);
  auto bars = usage_chart_bars(empty, 0, false);
  EXPECT_EQ(bars.values.size(), 7u);
  EXPECT_EQ(bars.data_maximum, 0);
  EXPECT_EQ(usage_value_axis(10, 0), (std::vector<std::string>{"$10.00", "$5.00", "0"}));
  EXPECT_EQ(usage_value_axis(1000, 1), (std::vector<std::string>{"1K", "500", "0"}));
  EXPECT_EQ(usage_headline(empty, 0), "$0.00");
  EXPECT_EQ(usage_headline(empty, 1), "0");
  EXPECT_EQ(usage_cache_hit_pct(empty), 0);
  // The zero total must not lead to 0 / 0, which would put NaN into the bar widths.
  EXPECT_EQ(usage_token_shares(empty), (std::vector<float>{0, 0, 0}));

  core::UsageSummary s;
  s.buckets.resize(3);
  for (int i = 0; i < 3; ++i) s.buckets[i].short_label = std::to_string(i);
  core::AgentUsageRow claude;
  claude.agent = "claude";
  claude.cost_by_bucket = {1, 0, 2};
  claude.tokens_by_bucket = {10, 0, 20};
  claude.output_cost = 3;
  claude.output_tokens = 30;
  core::AgentUsageRow kimi;  // tokens, no price, and a short list
  kimi.agent = "kimi";
  // One entry for three buckets: the later buckets must count as having no value, without reading
  // past the end.
  kimi.tokens_by_bucket = {5};
  kimi.cost_by_bucket = {0};
  kimi.input_tokens = 5;
  s.agents = {claude, kimi};
  auto cost = usage_chart_bars(s, 0, false);
  // Zero values make no segment, so kimi is absent from the cost bars and the middle bar is empty.
  EXPECT_EQ(cost.values, (std::vector<std::vector<double>>{{1}, {}, {2}}));
  EXPECT_EQ(cost.data_maximum, 2);
  auto tokens = usage_chart_bars(s, 1, false);
  // Segments stack in agent order, so kimi's 5 lies on claude's 10, and index 1 of the colours
  // belongs to kimi.
  EXPECT_EQ(tokens.values, (std::vector<std::vector<double>>{{10, 5}, {}, {20}}));
  EXPECT_EQ(tokens.colors[0][1], usage_agent_color("kimi", false));
  EXPECT_EQ(usage_chart_legend(s, 0, false).size(), 1u);
  EXPECT_EQ(usage_chart_legend(s, 1, false).size(), 2u);
  EXPECT_EQ(usage_time_axis(s), (std::vector<std::string>{"0", "1", "2"}));

  s.cache_read_tokens = 1;
  s.input_tokens = 9999;
  // 1 cached token out of 1 + 9999 input tokens is 0.01 percent.
  EXPECT_NEAR(usage_cache_hit_pct(s), 0.01, 1e-9);
  s.input_tokens = 0;
  s.output_tokens = 50;
  // Output tokens do not enter the hit rate: with the single cached token as the whole input it is
  // 100 despite 50 output tokens.
  EXPECT_EQ(usage_cache_hit_pct(s), 100);
  s.total_tokens = 100;
  s.cache_read_tokens = 50;
  EXPECT_EQ(usage_token_shares(s), (std::vector<float>{0.5f, 0, 0.5f}));
}

}  // namespace
}  // namespace mirvane::desktop
