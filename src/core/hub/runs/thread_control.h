// Acting on a thread's running turn and settings: stop, approval answers,
// and the settings patch (title, workspace, agent, model, effort, access,
// settled). Stop and answer go to the thread's agent session without
// holding the hub; a failure of either becomes the thread's note, so the
// user sees it did not happen, unless the caller waits for the answer.
//
// Runs inside a hub step.
#pragma once

#include "base/codec/value.h"
#include "base/unique_function.h"
#include "core/hub/actor/hub.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

void stop_thread_turn(HubState& state, const HubCtx& ctx, std::uint64_t thread);

// What became of an operation sent on: none once the agent session (or
// the device running the thread) took it, else the error it answered.
using ThreadOpDone = base::UniqueFunction<void(std::optional<std::string>)>;

// Sends the answer to the agent session that asked. Without `done` a
// failure becomes the thread's note; with it, `done` is called once with
// the session's verdict (from a later hub step) and no note is written. A
// thread with no live session here has no request to answer: `done` is
// told so at once.
void answer_thread_approval(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                            const std::string& request_id, const std::string& decision,
                            ThreadOpDone done = {});

// Applies a patch read from `params` (complete, or merged over the thread's
// current settings). An error text when the thread is gone or the params
// read as no patch; nothing changes then.
std::optional<std::string> patch_thread(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                                        const base::codec::Value& params);

}  // namespace mirvane::core
