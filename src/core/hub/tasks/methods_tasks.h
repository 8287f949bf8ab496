// The hub's "tasks." methods: list, create, update, delete and run the
// scheduled tasks of this device for the command line, the MCP server and
// other devices.
#pragma once

#include "core/hub/actor/caller_gate.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <string_view>

namespace mirvane::core {

// A task run's context as the thread has it: its machine, folder,
// workspace, agent, access, model and effort.
RunContext run_context_from_thread(const Thread& t);
// The run context of a task whose target is the bot `b`: its agent, access,
// model, effort, folder and workspace.
RunContext run_context_from_bot(const Bot& b);

// Runs one method whose name begins with "tasks.". The caller has passed
// the caller gate with `verdict`; what a task it makes may do is bounded by
// the verdict's ceiling.
HubReply hub_task_method(HubActor& hub, std::string_view method, const base::codec::Value& params,
                         const HubCaller& caller, const CallerVerdict& verdict, const HubCtx& ctx);

}  // namespace mirvane::core
