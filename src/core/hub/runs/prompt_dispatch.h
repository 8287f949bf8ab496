// Prompt dispatch: the one place where a thread's waiting prompt leaves the
// hub for an agent. It looks at the front of the thread's queue only: one
// prompt per thread is in flight. A prompt goes into a running turn
// ("steer") when the session can take it, else it waits for the turn to end
// and starts the next one ("queue"). The session is reused while it still
// matches the thread's agent and device, else prepared anew.
//
// Runs inside a hub step; the slow work runs in local tasks it starts.
#pragma once

#include "core/hub/actor/hub.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// Sends the thread's front prompt when it is waiting and the thread can take
// it. Does nothing otherwise; callers may call it freely.
void dispatch_prompt(HubState& state, const HubCtx& ctx, std::uint64_t thread, bool steer);

// The device whose hub runs the thread: its `machine`, except an SSH server
// without the service (run from here); none for this device.
std::optional<std::string> hub_thread_machine(const HubState& state, std::uint64_t thread);

// The thread's session while it still matches the thread's agent and
// device.
std::optional<std::string> thread_session_for(const HubState& state, std::uint64_t thread);

// The folder the thread's agent session works in: the project (mapped into
// the worktree here), or for a thread without a project the chat's or the
// thread's own folder, created here.
std::optional<std::filesystem::path> session_work_dir(const Thread& thread, const Thread* parent);

}  // namespace mirvane::core
