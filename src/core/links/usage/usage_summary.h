// The usage panel's figures for one time range: totals, buckets by hour or
// local day, one row per agent and one per (agent, model), priced at list
// rates.
#pragma once

#include "core/links/usage/usage_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// 0 "Past 24h" (hours), 1 "7 days", 2 "30 days", 3 "90 days" (local days).
using UsageRange = uint8_t;

struct AgentUsageRow {
  std::string agent;
  std::vector<double> cost_by_bucket;
  std::vector<uint64_t> tokens_by_bucket;
  double input_cost = 0, cache_read_cost = 0, cache_write_cost = 0, output_cost = 0, cache_savings = 0;
  uint64_t input_tokens = 0, cache_read_tokens = 0, cache_write_tokens = 0, output_tokens = 0;
};

struct ModelUsageRow {
  std::string agent;
  std::string model;
  double cost = 0;
  uint64_t tokens = 0;
  bool priced = false;
};

struct UsageBucketRow {
  std::string label;
  std::string short_label;
  double cost = 0;
  uint64_t tokens = 0;
};

struct UsageSummary {
  std::vector<AgentUsageRow> agents;
  std::vector<UsageBucketRow> buckets;  // oldest first
  std::vector<ModelUsageRow> models;
  double input_cost = 0, cache_read_cost = 0, cache_write_cost = 0, output_cost = 0, cache_savings = 0;
  uint64_t sessions = 0;
  uint64_t total_tokens = 0;
  uint64_t cache_read_tokens = 0, input_tokens = 0, cache_write_tokens = 0, output_tokens = 0;
  UsageRange range = 0;
};

// Bucket starts of `range` ending with the one that holds `now`, and the
// end of the last, in the local zone. Daily buckets begin at each local
// date's first instant, so a day of 23 or 25 hours is one bucket.
struct UsageWindow {
  std::vector<int64_t> starts;
  int64_t end = 0;
};
UsageWindow usage_window(UsageRange range, int64_t now);

UsageSummary summarize_usage(const std::vector<DeviceUsageSnapshot>& snapshots,
                             const std::optional<std::string>& device_filter,
                             const std::vector<std::string>& agent_allow_list,
                             const std::optional<std::string>& agent_filter, UsageRange range, int64_t now);

}  // namespace mirvane::core
