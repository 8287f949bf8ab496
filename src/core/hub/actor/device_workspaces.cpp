/*
 * Brings the stored workspace list in line with the stored threads. `ensure_device_workspaces`
 * first adds a missing local entry, then one for each thread machine not covered yet, and only
 * then lets `repair_active_workspace` settle the active id, so that choice can fall on an entry
 * added a moment earlier. The steps share one `changed` flag, set only where something is written.
 */
#include "core/hub/actor/device_workspaces.h"

#include "core/model/lookup/workspace_lookup.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirvane::core {

namespace {

constexpr const char* kLocalIcon = "\u2b50";
constexpr const char* kDeviceIcon = "\U0001F4BB";

void repair_active_workspace(StoredState& store, bool& changed) {
  auto& list = store.workspaces;
  auto& active = store.prefs.active_workspace;
  if (active && std::any_of(list.begin(), list.end(), [&](const Workspace& w) { return w.id == *active; }))
    return;
  std::optional<std::string> target;
  if (!list.empty()) {
    const auto& machine = store.prefs.machine;
    auto it = std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.device == machine; });
    // With workspaces for this device and for "peer:x", a preferred machine of "peer:x" picks the
    // second; a machine that matches no entry falls back to the first.
    target = it != list.end() ? it->id : list.front().id;
  }
  // An empty list leaves `target` as none, which clears a stale id; if `active` was none already,
  // nothing counts as changed.
  if (target != active) {
    active = std::move(target);
    changed = true;
  }
}

}  // namespace

bool ensure_device_workspaces(StoredState& store, const std::string& device_name) {
  bool changed = false;
  auto& list = store.workspaces;
  if (std::none_of(list.begin(), list.end(), [](const Workspace& w) { return !w.device; })) {
    Workspace local = workspace_new(device_name, kLocalIcon, std::nullopt, std::nullopt);
    local.projects = store.prefs.projects;
    list.insert(list.begin(), std::move(local));
    changed = true;
  }
  // Each device a thread runs on, with the name its first thread gives.
  std::vector<std::pair<std::string, std::optional<std::string>>> devices;
  for (const auto& t : store.threads) {
    if (!t.machine) continue;
    if (std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.first == *t.machine; }))
      devices.emplace_back(*t.machine, t.machine_name);
  }
  for (auto& [device, name] : devices) {
    // The loop walks `devices`, not `list`, so the push_back below cannot invalidate its
    // iterators.
    if (std::any_of(list.begin(), list.end(), [&](const Workspace& w) { return w.device == device; }))
      continue;
    list.push_back(workspace_new(name.value_or(device), kDeviceIcon, device, name));
    changed = true;
  }
  repair_active_workspace(store, changed);
  return changed;
}

}  // namespace mirvane::core
