// Building the hub at start-up: the top of the hub, which knows every
// feature it starts. Loads the stored state, repairs it
// (actor/hub_startup.h) and the files an older layout left, saves what
// changed, wires the hub queue and starts the hub's tasks.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/model/db/stored_state.h"

#include <functional>
#include <optional>

namespace mirvane::core {

// Builds the hub: loads the app database (none, after the loader has said
// why on standard error, when it cannot be opened), repairs and saves,
// installs the hub queue and the features' turn hooks (hub_features.h),
// starts the queue task, the tick and the host loop.
std::optional<HubCell> load_hub(LocalSpawner spawner, std::function<void(HubNote)> sink);
// The same over a store that is already loaded (tests, benchmarks).
HubCell load_hub_from(StoredState store, LocalSpawner spawner, std::function<void(HubNote)> sink);

// The service's first step on a loaded hub: the live feed at once, and,
// when a bot of this device (not a cloud bot) has no agent yet, a
// detection of this device's agents, which gives it one.
void hub_service_started(HubActor& hub, const HubCtx& ctx);

}  // namespace mirvane::core
