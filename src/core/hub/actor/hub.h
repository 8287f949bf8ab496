// The hub actor: the service's one owner of the workspace state. Every
// change runs as a short synchronous step on the hub's thread (the service's
// main thread); work that must wait runs as a local task and comes back in a
// step of its own.
//
// The state cell (core/model/rt/local_cell.h) gives the step discipline: a step
// holds the actor exclusively, a second entry is a program fault, and after
// a step that marked the cell the wake hook (`on_change`) runs once.
#pragma once

#include "core/model/desktop_core/hub_event.h"
#include "core/hub/actor/hub_state.h"
#include "core/model/rt/local_cell.h"

#include <optional>
#include <set>
#include <string>

namespace mirvane::core {

struct HubActor {
  HubState state;
  // Devices whose legacy SSH import is under way.
  std::set<std::string> ssh_imports;
};

// The cell's event slot: with an event, a change clients react to; without,
// only a revision bump.
using HubNote = std::optional<HubEvent>;
using HubCell = LocalCell<HubActor, HubNote>;
using HubCtx = LocalCtx<HubActor, HubNote>;

// Sends an event to the revision log (and marks the step changed).
inline void hub_emit(const HubCtx& ctx, HubEvent event) { ctx.emit(std::move(event)); }
// Marks the step changed and advances the revision without an event.
inline void hub_touch(const HubCtx& ctx) { ctx.emit(std::nullopt); }

}  // namespace mirvane::core
