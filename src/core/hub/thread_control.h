// Acting on a thread's running turn and settings: stop, approval answers,
// and the settings patch (title, workspace, agent, model, effort, access,
// settled). Stop and answer go to the thread's agent session without
// waiting; a failure of either becomes the thread's note, so the user sees
// it did not happen.
//
// Runs inside a hub step.
#pragma once

#include "base/codec/value.h"
#include "core/hub/hub.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

void stop_thread_turn(HubState& state, const HubCtx& ctx, std::uint64_t thread);

void answer_thread_approval(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                            const std::string& request_id, const std::string& decision);

// Applies a patch read from `params` (complete, or merged over the thread's
// current settings). An error text when the thread is gone or the params
// read as no patch; nothing changes then.
std::optional<std::string> patch_thread(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                                        const base::codec::Value& params);

}  // namespace mirvane::core
