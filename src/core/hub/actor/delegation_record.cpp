/*
 * Tracks how deep a chain of agent-started threads has grown and keeps the result in each new
 * thread's run. Noting a prompt takes the new thread's id and agent from the params, extends the
 * caller's stored delegation by one hop, and saves it under the new id, where the next hop reads
 * it back. This has to happen before the new thread joins the hub state, because a known id is
 * taken as a prompt to an existing thread.
 */
#include "core/hub/actor/delegation_record.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::core {

namespace codec = base::codec;

NextDelegation hub_next_delegation(const HubState& state, const HubCaller& caller,
                                   std::string_view to) {
  if (!caller.thread) return {};
  const Thread* self = hub_state_thread(state, *caller.thread);
  if (!self) return {};  // the caller gate has refused it already
  kestun::Delegation from = hub_thread_delegation(state, self->id).value_or(kestun::Delegation{});
  // With a limit of 4, a caller at depth 3 may still start a thread at depth 4, which is itself
  // refused.
  if (from.depth >= kestun::kAskMaxDepth)
    return {std::nullopt,
            i18n_translate_fmt("delegation depth limit ({max}) reached for {from} -> {to}",
                               {{"max", std::to_string(kestun::kAskMaxDepth)},
                                {"from", self->agent},
                                {"to", std::string(to)}})};
  kestun::Delegation next;
  next.depth = from.depth + 1;
  next.call_chain = from.call_chain;
  const std::string& self_id = self->bot ? *self->bot : self->agent;
  // Only a chain's first hop adds the caller; later chains already hold it, since it was appended
  // as `to` when it was started.
  if (next.call_chain.empty() && !self_id.empty()) next.call_chain.push_back(self_id);
  next.call_chain.push_back(std::string(to));
  return {std::move(next), std::nullopt};
}

std::optional<std::string> hub_note_delegation(HubState& state, const HubCaller& caller,
                                               std::string_view method, const codec::Value& params) {
  if (method != "threads.prompt" || !caller.thread || !params.is_object()) return std::nullopt;
  const codec::Value* record = params.find("thread");
  const codec::Value* id = record && record->is_object() ? record->find("id") : nullptr;
  if (!id || !id->is_u64() || hub_state_thread(state, id->as_u64())) return std::nullopt;
  const codec::Value* agent = record->find("agent");
  const std::string to = agent && agent->is_string() ? agent->as_string() : std::string();
  NextDelegation next = hub_next_delegation(state, caller, to);
  // Returning before hub_run leaves a refused id without a recorded delegation.
  if (next.refusal) return std::move(next.refusal);
  if (next.delegation) hub_run(state, id->as_u64()).delegation = std::move(*next.delegation);
  return std::nullopt;
}

std::optional<kestun::Delegation> hub_thread_delegation(const HubState& state, uint64_t thread) {
  auto* it = hub_run_get(state, thread, &ThreadRun::delegation);
  if (!it) return std::nullopt;
  return *it;
}

}  // namespace mirvane::core
