// The usage panel's state: the held snapshots of every device, the choices
// of scope, agent, range, metric and breakdown, and the refresh that
// gathers new snapshots in the background. Plain C++ on the UI thread; the
// widgets read it and repaint on `changed`.
#pragma once

#include "core/model/devices/device_entry.h"
#include "core/model/threads/thread.h"
#include "core/links/usage/usage_records.h"
#include "core/links/usage/usage_snapshot.h"
#include "core/links/usage/usage_summary.h"
#include "desktop/hub/signal.h"
#include "desktop/usage/usage_figures.h"
#include "desktop/usage/usage_names.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// What the panel learns from the window's agent panel and hub mirror.
class UsagePanelSources {
 public:
  virtual ~UsagePanelSources() = default;
  // The enabled agent ids of a device (none: this device), falling back to
  // this device's list.
  virtual std::vector<std::string> enabled_agents_for(const std::optional<std::string>& device) const = 0;
  virtual std::vector<core::peer::Device> devices() const = 0;
  // Compact copies of the device's thread records (none: this device's),
  // enough for their turns' usage.
  virtual std::vector<core::Thread> threads_of(const std::optional<std::string>& device) const = 0;
  // The agents the device's list offers (none: this device), with their
  // names; none when the mirror holds no list for it.
  virtual std::optional<UsageAgentNames> device_agents(const std::optional<std::string>& device) const = 0;
  virtual std::string local_device_name() const = 0;
};

struct UsageRefreshRequest {
  std::vector<std::string> enabled_agents;
  std::vector<core::Thread> threads;
  std::vector<core::OtherDeviceUsage> devices;
  bool force = false;
};

using UsageSnapshotList = std::vector<core::DeviceUsageSnapshot>;
// Delivered on the UI thread: the list, or none when the refresh ended
// without one.
using UsageRefreshDone = std::function<void(std::optional<UsageSnapshotList>)>;
// Runs one refresh: collects, saves the cache, then calls done once.
using UsageCollect = std::function<void(UsageRefreshRequest, UsageRefreshDone)>;

enum class UsageChange : uint8_t {
  Data,        // new snapshots
  Refreshing,  // the refreshing flag
  Selection,   // scope or agent: new summaries
  Range,       // new summaries
  View,        // metric or breakdown tab: repaint only
  Time,        // the minute tick: reset texts, dots, pace, buckets
  Names,       // the catalogue's agent names
};

inline constexpr int64_t kUsageRefreshThrottle = 30;

class UsagePanelModel {
 public:
  UsagePanelModel(std::weak_ptr<const UsagePanelSources> sources, UsageCollect collect,
                  std::function<int64_t()> clock);
  ~UsagePanelModel();
  UsagePanelModel(const UsagePanelModel&) = delete;
  UsagePanelModel& operator=(const UsagePanelModel&) = delete;

  // Starts a refresh unless a completed one is under 30 s old (not forced)
  // or the sources are gone; true when one started.
  bool refresh(bool force);
  // The cache file's list, read at build: taken only while no refresh has
  // been applied.
  void apply_cached(UsageSnapshotList snapshots);
  // The catalogue's agent names, read off the UI thread.
  void set_catalogue(UsageAgentNames names);

  const UsageSnapshotList& snapshots() const { return *snapshots_; }
  std::optional<int64_t> loaded_at() const { return loaded_at_; }
  bool refreshing() const { return refreshing_; }
  uint64_t generation() const { return generation_; }
  const UsageDeviceScope& scope() const { return scope_; }
  const std::optional<std::string>& selected_agent() const { return selected_; }
  core::UsageRange range() const { return range_; }
  UsageMetric metric() const { return metric_; }
  UsageBreakdown breakdown() const { return breakdown_; }
  int64_t now() const { return clock_(); }

  void set_scope(UsageDeviceScope scope);
  void set_selected_agent(std::optional<std::string> agent);
  void set_range(core::UsageRange range);
  void set_metric(UsageMetric metric);
  void set_breakdown(UsageBreakdown tab);
  // The minute timer.
  void tick();

  // The agent key list of the scope; clears a selection it does not hold.
  const std::vector<std::string>& agent_keys();
  std::vector<UsageDeviceChoice> device_choices() const;
  std::string local_device_name() const;
  std::string display_name(const std::string& key) const;

  // The all-agents summary and the one the overview and breakdown show;
  // worked out again only when an input changed.
  const core::UsageSummary& summary();
  const core::UsageSummary& view_summary();
  std::vector<LiveQuotaRow> live_rows();
  // How many times a summary was computed (for the memo's tests).
  uint64_t summaries_computed() const { return computed_; }

  Signal<UsageChange> changed;

 private:
  struct Memo {
    uint64_t data = 0;
    std::optional<std::string> filter;
    std::vector<std::string> keys;
    std::optional<std::string> agent;
    core::UsageRange range = 0;
    int64_t bucket = 0;
    core::UsageSummary summary;
    bool set = false;
  };
  const core::UsageSummary& memoized(Memo& memo, const std::optional<std::string>& agent);
  void applied(uint64_t generation, std::optional<UsageSnapshotList> list);

  std::weak_ptr<const UsagePanelSources> sources_;
  UsageCollect collect_;
  std::function<int64_t()> clock_;
  std::shared_ptr<const UsageSnapshotList> snapshots_;
  uint64_t data_ = 0;
  std::optional<int64_t> loaded_at_;
  bool refreshing_ = false;
  uint64_t generation_ = 0;
  UsageDeviceScope scope_;
  std::optional<std::string> selected_;
  core::UsageRange range_ = 0;
  UsageMetric metric_ = 0;
  UsageBreakdown breakdown_ = 0;
  std::vector<std::string> keys_;
  UsageAgentNames catalogue_;
  Memo all_, view_;
  uint64_t computed_ = 0;
  // Cleared on destruction: late refresh results see it and stop.
  std::shared_ptr<UsagePanelModel*> self_;
};

}  // namespace mirvane::desktop
