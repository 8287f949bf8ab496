// The hub's own tasks: the scheduled-task tick, the host loop, and the
// deferred live publish. Each runs on the hub's thread and enters the hub
// only through steps of its own; none keeps the hub alive.
#pragma once

#include "core/hub/actor/hub.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

namespace mirvane::core {

inline constexpr std::chrono::seconds kHubTickEvery{20};
inline constexpr std::chrono::seconds kHubHostsEvery{10};

// A hub step with the scheduled-task tick every 20 seconds, the first 20
// seconds after start.
void hub_task_tick_loop_start(const HubCtx& ctx);
// Rebuilds the host list (outside the hub), applies it in a step, waits 10
// seconds, again.
void hub_hosts_loop_start(const HubCtx& ctx);
// One rebuild and application of the host list, as a task of its own (the
// desktop's refresh).
void hub_refresh_hosts_start(const HubCtx& ctx);

// A rebuilt host list into the state: kept when it differs, with each
// listed device other than this one asked for its agents; then the
// devices not in `paired` (the stored paired devices, pending pairings
// too: paired_device_ids) are forgotten.
void hub_apply_hosts(HubActor& hub, const HubCtx& ctx, std::vector<base::codec::Value> list,
                     const std::set<std::string, std::less<>>& paired);

// Installs the change hook: after a changing step, one live publish 100 ms
// later unless one is already scheduled; a burst of changes costs one.
void hub_install_live_publish(const HubCell& hub);

}  // namespace mirvane::core
