/*
 * Holds the panel's choices and snapshots and derives its figures on demand. A refresh packs
 * agents and threads into a request, hands it to collect_, and applied() swaps in the result if no
 * newer refresh has started. Setters store a choice and notify; readers then call back for keys,
 * summaries and rows. Those readers run agent_keys() first, because it rebuilds keys_ and may drop
 * the selection they depend on.
 */
#include "desktop/usage/usage_panel_model.h"

#include <algorithm>

namespace mirvane::desktop {

UsagePanelModel::UsagePanelModel(std::weak_ptr<const UsagePanelSources> sources, UsageCollect collect,
                                 std::function<int64_t()> clock)
    : sources_(std::move(sources)),
      collect_(std::move(collect)),
      clock_(std::move(clock)),
      snapshots_(std::make_shared<const UsageSnapshotList>()),
      self_(std::make_shared<UsagePanelModel*>(this)) {}

UsagePanelModel::~UsagePanelModel() { *self_ = nullptr; }

bool UsagePanelModel::refresh(bool force) {
  const int64_t now = clock_();
  // Age counts from the last applied result: one loaded at 1000 blocks an unforced refresh at 1029
  // but not at 1030. An empty list does not block, nor does a cached one, which leaves loaded_at_
  // unset.
  if (!force && !snapshots_->empty() && loaded_at_ && now - *loaded_at_ < kUsageRefreshThrottle) return false;
  auto sources = sources_.lock();
  if (!sources) return false;
  UsageRefreshRequest req;
  req.force = force;
  req.enabled_agents = sources->enabled_agents_for(std::nullopt);
  req.threads = sources->threads_of(std::nullopt);
  // Only the devices the scope menu offers: this device is asked locally,
  // and devices that share nothing are not asked at all.
  for (auto& c : usage_device_choices(sources->devices())) {
    core::OtherDeviceUsage d;
    d.enabled_agents = sources->enabled_agents_for(c.id);
    d.threads = sources->threads_of(c.id);
    // The id is moved only after both look-ups above have used it.
    d.device_id = std::move(c.id);
    d.device_name = std::move(c.name);
    req.devices.push_back(std::move(d));
  }
  // The flag and generation are set before collect_ runs, so even a collector that calls back at
  // once finds its own generation current and leaves refreshing_ false.
  refreshing_ = true;
  const uint64_t gen = ++generation_;
  changed.notify(UsageChange::Refreshing);
  // The callback holds a weak reference instead of this, as it may outlive the model.
  std::weak_ptr<UsagePanelModel*> self = self_;
  collect_(std::move(req), [self, gen](std::optional<UsageSnapshotList> list) {
    auto p = self.lock();
    if (!p || !*p) return;
    (*p)->applied(gen, std::move(list));
  });
  return true;
}

void UsagePanelModel::applied(uint64_t gen, std::optional<UsageSnapshotList> list) {
  // Only the latest refresh counts: if 2 starts while 1 is running, the result of 1 is dropped and
  // refreshing_ stays true until 2 ends.
  if (gen != generation_) return;
  if (!list) {
    // The refresh ended without a result: it is no longer under way, and
    // what is shown stays.
    refreshing_ = false;
    changed.notify(UsageChange::Refreshing);
    return;
  }
  snapshots_ = std::make_shared<const UsageSnapshotList>(std::move(*list));
  // Summaries are cached against this counter, so each new list must raise it or old figures would
  // remain.
  ++data_;
  loaded_at_ = clock_();
  refreshing_ = false;
  changed.notify(UsageChange::Data);
}

void UsagePanelModel::apply_cached(UsageSnapshotList snapshots) {
  if (loaded_at_) return;
  snapshots_ = std::make_shared<const UsageSnapshotList>(std::move(snapshots));
  ++data_;
  changed.notify(UsageChange::Data);
}

void UsagePanelModel::set_catalogue(UsageAgentNames names) {
  catalogue_ = std::move(names);
  changed.notify(UsageChange::Names);
}

void UsagePanelModel::set_scope(UsageDeviceScope scope) {
  scope_ = std::move(scope);
  changed.notify(UsageChange::Selection);
}

void UsagePanelModel::set_selected_agent(std::optional<std::string> agent) {
  selected_ = std::move(agent);
  changed.notify(UsageChange::Selection);
}

void UsagePanelModel::set_range(core::UsageRange range) {
  // Higher values are capped: 7 becomes 3.
  range_ = std::min<core::UsageRange>(range, 3);
  changed.notify(UsageChange::Range);
}

void UsagePanelModel::set_metric(UsageMetric metric) {
  metric_ = metric ? 1 : 0;
  changed.notify(UsageChange::View);
}

void UsagePanelModel::set_breakdown(UsageBreakdown tab) {
  breakdown_ = tab ? 1 : 0;
  changed.notify(UsageChange::View);
}

void UsagePanelModel::tick() { changed.notify(UsageChange::Time); }

// The returned reference is to keys_, which the next call clears and refills.
const std::vector<std::string>& UsagePanelModel::agent_keys() {
  keys_.clear();
  std::set<std::string> seen;
  if (auto sources = sources_.lock()) {
    switch (scope_.kind) {
      case UsageDeviceScope::Kind::AllDevices:
        merge_agent_keys(seen, keys_, sources->enabled_agents_for(std::nullopt));
        for (const auto& c : usage_device_choices(sources->devices()))
          merge_agent_keys(seen, keys_, sources->enabled_agents_for(c.id));
        break;
      case UsageDeviceScope::Kind::ThisDevice:
        merge_agent_keys(seen, keys_, sources->enabled_agents_for(std::nullopt));
        break;
      case UsageDeviceScope::Kind::SingleDevice:
        merge_agent_keys(seen, keys_, sources->enabled_agents_for(scope_.device_id));
        break;
    }
  }
  // With the sources gone keys_ is empty, so any selection is dropped here.
  if (selected_ && std::find(keys_.begin(), keys_.end(), *selected_) == keys_.end()) selected_.reset();
  return keys_;
}

std::vector<UsageDeviceChoice> UsagePanelModel::device_choices() const {
  auto sources = sources_.lock();
  return sources ? usage_device_choices(sources->devices()) : std::vector<UsageDeviceChoice>{};
}

std::string UsagePanelModel::local_device_name() const {
  auto sources = sources_.lock();
  return sources ? sources->local_device_name() : std::string();
}

std::string UsagePanelModel::display_name(const std::string& key) const {
  auto sources = sources_.lock();
  return sources ? usage_agent_name(sources->device_agents(scope_.device()), catalogue_, key) : key;
}

const core::UsageSummary& UsagePanelModel::memoized(Memo& memo, const std::optional<std::string>& agent) {
  const int64_t now = clock_();
  auto window = core::usage_window(range_, now);
  // The start of the newest bucket stands for the time in the memo's key: a later clock reading in
  // the same bucket reuses the summary, and a new bucket recomputes it. Without buckets the exact
  // time is the key.
  const int64_t bucket = window.starts.empty() ? now : window.starts.back();
  auto filter = scope_.filter();
  if (memo.set && memo.data == data_ && memo.filter == filter && memo.keys == keys_ && memo.agent == agent &&
      memo.range == range_ && memo.bucket == bucket)
    return memo.summary;
  memo.summary = core::summarize_usage(*snapshots_, filter, keys_, agent, range_, now);
  ++computed_;
  memo.data = data_;
  // The filter is moved only now, after the comparison and the summary have read it.
  memo.filter = std::move(filter);
  memo.keys = keys_;
  memo.agent = agent;
  memo.range = range_;
  memo.bucket = bucket;
  memo.set = true;
  return memo.summary;
}

const core::UsageSummary& UsagePanelModel::summary() {
  agent_keys();
  return memoized(all_, std::nullopt);
}

const core::UsageSummary& UsagePanelModel::view_summary() {
  agent_keys();
  // Tested after agent_keys(), which may have cleared the selection. With none, this shares all_
  // with summary(), so both cost one computation; view_ is separate so that a selected agent does
  // not overwrite the all-agents result.
  if (!selected_) return memoized(all_, std::nullopt);
  return memoized(view_, selected_);
}

std::vector<LiveQuotaRow> UsagePanelModel::live_rows() {
  // This call must precede the read of selected_, so that an agent outside the scope gets no row.
  const auto& keys = agent_keys();
  std::vector<std::string> agents = selected_ ? std::vector<std::string>{*selected_} : keys;
  return usage_live_rows(*snapshots_, scope_, agents, refreshing_);
}

}  // namespace mirvane::desktop
