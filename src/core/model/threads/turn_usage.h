// Token usage of a turn from an agent's own usage report (the free JSON
// `usage` of a turn_ended event). Agents report in three shapes: per-request
// counters of the turn, running totals of the session, or only how full the
// context window is. Both readings are pure and never fail; a report they
// cannot use gives nothing.
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/thread.h"

#include <optional>

namespace mirvane::core {

// How full the context is at the end of the turn; none when no non-zero
// token count is found.
std::optional<ContextUsage> context_usage_from_usage(const base::codec::Value& report);

// The tokens this turn spent. `previous` is the usage of the previous turn of
// the same agent session (see previous_turn_usage); it only matters for
// reports of running totals.
std::optional<zorbel::TurnUsage> turn_usage_from_usage(const base::codec::Value& report,
                                                       const zorbel::TurnUsage* previous);

// The usage of the previous turn of the thread's current agent session, for
// a report that carries running totals (a `total` object); none otherwise.
// Walks back from the newest item: a fresh user message or the first item
// ends the walk; a hand-off switches the agent looked for to its
// `from_agent`.
const zorbel::TurnUsage* previous_turn_usage(const Thread& thread,
                                             const base::codec::Value& report);

}  // namespace mirvane::core
