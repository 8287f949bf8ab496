// The delegation chain of threads that agents start. A thread started on
// behalf of an agent thread (a peer question, `start_thread`, `mirvane run`
// from inside an agent) runs one delegation deeper than its caller, after
// the caller's chain and the caller's agent. The hub refuses a new thread
// from a caller already at the depth limit, so two agents cannot keep
// handing work to each other, and gives the new thread's agent its depth
// and chain (KESTUN_DELEGATION_DEPTH, KESTUN_CALL_CHAIN) so its own peer
// questions are checked against them. Runs inside hub steps.
#pragma once

#include "base/codec/value.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/actor/hub_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The delegation of a thread that `caller` hands work to: one deeper than
// the caller's own, its chain followed by `to`, the id the asked party goes
// by (an agent's, or a bot's for a bot's thread), as the ask tools compare
// it with the chain. A chain starts with the caller's own id.
// `refusal` is "delegation depth limit (4) reached for <caller agent> ->
// <agent>" when the caller is at the limit. Both are none when no known
// agent thread calls.
struct NextDelegation {
  std::optional<kestun::Delegation> delegation;
  std::optional<std::string> refusal;
};
NextDelegation hub_next_delegation(const HubState& state, const HubCaller& caller,
                                   std::string_view to);

// For "threads.prompt" that starts a new thread on behalf of `caller`:
// "delegation depth limit (4) reached for <caller agent> -> <agent>" when
// the caller is at the limit, else records the new thread's delegation and
// returns none. Other calls pass unchanged.
std::optional<std::string> hub_note_delegation(HubState& state, const HubCaller& caller,
                                               std::string_view method,
                                               const base::codec::Value& params);

// The delegation of a thread; none for a thread no agent started.
std::optional<kestun::Delegation> hub_thread_delegation(const HubState& state, uint64_t thread);

}  // namespace mirvane::core
