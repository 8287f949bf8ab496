// The desktop's `Save`: its preferences, workspaces, thread patches and new
// threads laid over the hub state. Everything that can fail is checked
// before anything changes; only a failing thread patch leaves what came
// before it applied.
#pragma once

#include "core/model/desktop_core/edits.h"
#include "core/hub/actor/hub.h"
#include "core/hub/actor/hub_state.h"

#include <optional>
#include <string>

namespace mirvane::core {

// Each top-level member of `edit` replaces or joins the member of the same
// name in `current`; nested objects are replaced whole.
base::codec::Value merge_members(base::codec::Value current, const base::codec::Value& edit);

// Applies `edits`; the error text, or none. Stores the result and tells
// of the new threads; the caller announces the change.
std::optional<std::string> apply_save_edits(HubState& state, const HubCtx& ctx, const Edits& edits);

}  // namespace mirvane::core
