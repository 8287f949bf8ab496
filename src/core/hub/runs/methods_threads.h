// The thread methods of the hub's method calls (`threads.prompt`,
// `threads.dispatch`, `threads.stop`, `threads.retry`, `threads.unqueue`,
// `threads.answer`, `threads.patch`), and the path every method name that
// no other family claims takes.
#pragma once

#include "core/hub/actor/caller_gate.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <string_view>

namespace mirvane::core {

// Runs a method on the thread named by `id` (or `thread`.`id`). `verdict`
// is the caller gate's judgement of the call: anything it lets the call
// create is bounded by its ceiling. A thread `caller` starts is recorded as
// started by it (whatever the record sent says).
HubReply hub_thread_method(HubActor& hub, std::string_view method, base::codec::Value params,
                           const CallerVerdict& verdict, const HubCaller& caller, const HubCtx& ctx);

}  // namespace mirvane::core
