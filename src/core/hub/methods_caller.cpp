/*
 * Looks up the thread whose id the params give and replies with its access, or with an empty value
 * when the id or thread is absent.
 */
#include "core/hub/methods_caller.h"

namespace mirvane::core {

HubReply caller_access(const HubState& state, const base::codec::Value& params) {
  const auto* id = params.is_object() ? params.find("id") : nullptr;
  const Thread* t = id && id->is_u64() ? hub_state_thread(state, id->as_u64()) : nullptr;
  if (!t) return base::codec::Value();
  return base::codec::Value(t->access);
}

}  // namespace mirvane::core
