/*
 * Answers two questions about a calling thread from the hub state, without changing it. A null
 * value means an unknown thread in the first and permission in the second, where a text is the
 * refusal.
 */
#include "core/hub/actor/methods_caller.h"

#include "core/hub/actor/caller_gate.h"

namespace mirvane::core {

HubReply caller_access(const HubState& state, const base::codec::Value& params) {
  const auto* id = params.is_object() ? params.find("id") : nullptr;
  // An id that is missing or not an unsigned number ends like an unknown thread: null, not an
  // error.
  const Thread* t = id && id->is_u64() ? hub_state_thread(state, id->as_u64()) : nullptr;
  if (!t) return base::codec::Value();
  return base::codec::Value(access_level_string(t->access));
}

HubReply caller_judge(const HubState& state, const HubCaller& caller,
                      const base::codec::Value& params) {
  const auto* method = params.is_object() ? params.find("method") : nullptr;
  if (!method || !method->is_string()) return std::string("method is required");
  const auto* inner = params.find("params");
  const base::codec::Value none;
  auto refused =
      caller_gate_refusal(caller_gate(state, caller, method->as_string(), inner ? *inner : none));
  if (refused) return *std::move(refused);
  return base::codec::Value();
}

}  // namespace mirvane::core
