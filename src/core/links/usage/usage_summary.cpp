/*
 * Turns the usage events of several devices into the figures for one time range. usage_window lays
 * out the bucket bounds in the process's local time zone, and summarize_usage then passes over the
 * events once, dropping those outside the window or the filters. Each remaining event is added to
 * the totals, its bucket, its agent's row and its model's row, and its session is noted. Token
 * sums stop at the largest 64-bit value instead of wrapping, and costs grow only for models that
 * have a price. Sorting, empty rows and bucket labels come after the pass.
 */
#include "core/links/usage/usage_summary.h"

#include "base/rfc3339.h"
#include "core/links/usage/model_price.h"
#include "core/links/usage/usage_format.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace mirvane::core {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Compares against kMax - v because to + v could wrap before a check saw it. With to at kMax and v
// = 1 the result stays kMax; with to at kMax - 1 it reaches kMax exactly.
void add_sat(uint64_t& to, uint64_t v) { to = to > kMax - v ? kMax : to + v; }

// One session: device, agent key and session id.
using SessionKey = std::tuple<std::string_view, std::string_view, std::string_view>;
// The standard library has no hash for tuples. Views hash by their characters, so equal ids from
// different snapshots meet in one entry.
struct SessionKeyHash {
  size_t operator()(const SessionKey& k) const {
    const std::hash<std::string_view> h;
    size_t v = h(std::get<0>(k));
    v = v * 31 + h(std::get<1>(k));
    return v * 31 + h(std::get<2>(k));
  }
};

uint64_t tokens_of(const UsageEvent& e) {
  uint64_t t = 0;
  for (uint64_t v : {e.uncached_input, e.cache_read, e.cache_write, e.output}) add_sat(t, v);
  return t;
}

// Days since 1970-01-01 of the local date of `t`; none when it has none.
std::optional<int64_t> local_day(int64_t t) {
  // The date comes from the zone's calendar because dividing t by 86400 would give the UTC day.
  // localtime_r fails when the year does not fit its field.
  std::tm tm{};
  auto tt = static_cast<std::time_t>(t);
  if (!localtime_r(&tt, &tm)) return std::nullopt;
  return base::days_from_civil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                               static_cast<unsigned>(tm.tm_mday));
}

// The first instant whose local date is `day` or later: the earlier of an
// ambiguous midnight, the first instant after a gap over midnight.
int64_t first_instant_of(int64_t day) {
  // Every zone's offset lies within ±26 hours of UTC.
  int64_t lo = day * 86400 - 26 * 3600, hi = day * 86400 + 26 * 3600;
  // Halves the 52-hour span, about 18 steps, until lo and hi meet. An instant dated `day` or later
  // pulls hi down to it, and an earlier one, or one without a date, pushes lo past it. In a zone
  // one hour ahead of UTC the result is day * 86400 - 3600.
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    auto d = local_day(mid);
    if (d && *d >= day) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

}  // namespace

UsageWindow usage_window(UsageRange range, int64_t now) {
  std::tm tm{};
  auto tt = static_cast<std::time_t>(now);
  // A `now` without a local date is replaced by the current clock time, so the fields read below
  // are filled in.
  if (!localtime_r(&tt, &tm)) {
    now = static_cast<int64_t>(std::time(nullptr));
    tt = static_cast<std::time_t>(now);
    localtime_r(&tt, &tm);
  }
  UsageWindow w;
  if (range == 0) {
    // Subtracting local minutes and seconds finds the top of the hour even in zones offset by half
    // an hour. At 14:37 the starts run from 15:00 yesterday to 14:00 today, and the end is 15:00,
    // so the hour in progress is included. Steps are 3600 real seconds, whatever the clocks do.
    int64_t top = now - (tm.tm_min * 60 + tm.tm_sec);
    for (int i = 0; i < 24; ++i) w.starts.push_back(top - (23 - i) * 3600);
    w.end = top + 3600;
    return w;
  }
  // Every range other than 0, 1 and 2 gets 90 days.
  const int n = range == 1 ? 7 : range == 2 ? 30 : 90;
  int64_t today = base::days_from_civil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                        static_cast<unsigned>(tm.tm_mday));
  // For 7 days the starts run from today - 6 to today. Each is searched for on its own, since
  // adding 86400 seconds would drift off midnight after a clock change.
  for (int i = 0; i < n; ++i) w.starts.push_back(first_instant_of(today - (n - 1 - i)));
  w.end = first_instant_of(today + 1);
  return w;
}

// An empty allow list admits all agents, and agent ids are compared by their keys. A device filter
// holding an empty string selects snapshots that have no device id.
UsageSummary summarize_usage(const std::vector<DeviceUsageSnapshot>& snapshots,
                             const std::optional<std::string>& device_filter,
                             const std::vector<std::string>& agent_allow_list,
                             const std::optional<std::string>& agent_filter, UsageRange range, int64_t now) {
  UsageSummary s;
  s.range = range;

  std::vector<std::string> allowed;
  std::unordered_set<std::string> allowed_set;
  for (const std::string& id : agent_allow_list) {
    std::string key = usage_agent_key(id);
    if (allowed_set.insert(key).second) allowed.push_back(std::move(key));
  }
  const std::optional<std::string> filter_key =
      agent_filter ? std::optional<std::string>(usage_agent_key(*agent_filter)) : std::nullopt;

  const UsageWindow window = usage_window(range, now);
  const size_t buckets = window.starts.size();
  std::vector<double> bucket_cost(buckets, 0);
  std::vector<uint64_t> bucket_tokens(buckets, 0);

  // Keys are views into the snapshots and into `key_of`, whose values stay
  // in place for the call: no event copies a text.
  std::unordered_map<std::string, AgentUsageRow> agent_rows;
  std::map<std::pair<std::string_view, std::string_view>, ModelUsageRow> model_rows;
  std::unordered_set<SessionKey, SessionKeyHash> sessions;
  std::unordered_map<std::string, std::string> key_of;  // agent id -> key, per call
  // A model without a price is remembered as such, so it too is looked up once.
  std::unordered_map<std::string_view, std::optional<ModelPrice>> price_of;  // per call

  for (const DeviceUsageSnapshot& snap : snapshots) {
    const std::string_view device = snap.device_id ? std::string_view(*snap.device_id) : std::string_view();
    if (device_filter && *device_filter != device) continue;
    for (const UsageEvent& e : snap.events) {
      // The start is included and the end is not. This check also protects the bucket index below:
      // a timestamp before the first start would make it wrap.
      if (e.timestamp < window.starts.front() || e.timestamp >= window.end) continue;
      auto [kit, fresh] = key_of.try_emplace(e.agent);
      if (fresh) kit->second = usage_agent_key(e.agent);
      const std::string& key = kit->second;
      if (!allowed_set.empty() && !allowed_set.contains(key)) continue;
      if (filter_key && *filter_key != key) continue;

      // Finds the first start later than the event and steps back one. An event exactly on
      // starts[3] gets position 4, hence bucket 3.
      size_t b = static_cast<size_t>(
          std::upper_bound(window.starts.begin(), window.starts.end(), e.timestamp) - window.starts.begin() - 1);
      uint64_t tokens = tokens_of(e);
      auto [pit, priced] = price_of.try_emplace(e.model);
      if (priced) pit->second = model_price(e.model);
      const std::optional<ModelPrice>& price = pit->second;
      double in_cost = 0, read_cost = 0, write_cost = 0, out_cost = 0, cost = 0, saving = 0;
      if (price) {
        in_cost = static_cast<double>(e.uncached_input) / 1e6 * price->input;
        read_cost = static_cast<double>(e.cache_read) / 1e6 * price->cache_read;
        write_cost = static_cast<double>(e.cache_write) / 1e6 * price->cache_write;
        out_cost = static_cast<double>(e.output) / 1e6 * price->output;
        cost = in_cost + read_cost + write_cost + out_cost;
        // What the cached tokens would have cost as plain input, less what they did cost. A
        // million reads at 0.3 instead of 3.0 save 2.7; a cache rate above the input rate counts
        // as no saving, not a negative one.
        saving = static_cast<double>(e.cache_read) / 1e6 * std::max(price->input - price->cache_read, 0.0);
        s.input_cost += in_cost;
        s.cache_read_cost += read_cost;
        s.cache_write_cost += write_cost;
        s.output_cost += out_cost;
        s.cache_savings += saving;
        bucket_cost[b] += cost;
      }
      // Tokens are added outside the price check, so unpriced models still count here.
      add_sat(s.total_tokens, tokens);
      add_sat(bucket_tokens[b], tokens);
      add_sat(s.input_tokens, e.uncached_input);
      add_sat(s.cache_read_tokens, e.cache_read);
      add_sat(s.cache_write_tokens, e.cache_write);
      add_sat(s.output_tokens, e.output);
      // Noted even when the event has no tokens. The device is part of the key, so the same
      // session id on two devices counts twice.
      sessions.insert({device, key, e.session_id});

      auto [rit, new_row] = agent_rows.try_emplace(key);
      AgentUsageRow& row = rit->second;
      if (new_row) {
        row.agent = key;
        row.cost_by_bucket.assign(buckets, 0);
        row.tokens_by_bucket.assign(buckets, 0);
      }
      if (price) {
        row.input_cost += in_cost;
        row.cache_read_cost += read_cost;
        row.cache_write_cost += write_cost;
        row.output_cost += out_cost;
        row.cache_savings += saving;
        row.cost_by_bucket[b] += cost;
      }
      add_sat(row.input_tokens, e.uncached_input);
      add_sat(row.cache_read_tokens, e.cache_read);
      add_sat(row.cache_write_tokens, e.cache_write);
      add_sat(row.output_tokens, e.output);
      add_sat(row.tokens_by_bucket[b], tokens);

      auto [mit, new_model] = model_rows.try_emplace({std::string_view(key), std::string_view(e.model)});
      ModelUsageRow& m = mit->second;
      if (new_model) {
        m.agent = key;
        m.model = e.model;
      }
      if (price) {
        m.priced = true;
        m.cost += cost;
      }
      add_sat(m.tokens, tokens);
    }
  }
  s.sessions = sessions.size();

  // Moving the rows out leaves the map's keys intact, and the lookup below still relies on them.
  for (auto& [key, row] : agent_rows) s.agents.push_back(std::move(row));
  for (const std::string& key : allowed) {
    if (filter_key && *filter_key != key) continue;
    if (agent_rows.contains(key)) continue;
    AgentUsageRow row;
    row.agent = key;
    row.cost_by_bucket.assign(buckets, 0);
    row.tokens_by_bucket.assign(buckets, 0);
    s.agents.push_back(std::move(row));
  }
  auto total_cost = [](const AgentUsageRow& r) {
    return r.input_cost + r.cache_read_cost + r.cache_write_cost + r.output_cost;
  };
  auto total_tokens = [](const AgentUsageRow& r) {
    uint64_t t = 0;
    for (uint64_t v : {r.input_tokens, r.cache_read_tokens, r.cache_write_tokens, r.output_tokens}) add_sat(t, v);
    return t;
  };
  // The hash map yields rows in no fixed order, so ties need settling: higher cost first, then
  // more tokens, then the key, which is unique to each row.
  std::stable_sort(s.agents.begin(), s.agents.end(), [&](const AgentUsageRow& a, const AgentUsageRow& b) {
    double ca = total_cost(a), cb = total_cost(b);
    if (ca != cb) return ca > cb;
    uint64_t ta = total_tokens(a), tb = total_tokens(b);
    if (ta != tb) return ta > tb;
    return a.agent < b.agent;
  });

  for (size_t i = 0; i < buckets; ++i) {
    auto labels = usage_bucket_labels(range, window.starts[i]);
    s.buckets.push_back({std::move(labels.label), std::move(labels.short_label), bucket_cost[i],
                         bucket_tokens[i]});
  }
  // The map is ordered, so models come out by agent key and then by model name.
  for (auto& [k, m] : model_rows) s.models.push_back(std::move(m));
  return s;
}

}  // namespace mirvane::core
