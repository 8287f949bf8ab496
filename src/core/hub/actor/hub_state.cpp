#include "core/hub/actor/hub_state.h"

#include "core/hub/bots/hub_bots.h"
#include "core/model/threads/thread_activity.h"

namespace mirvane::core {

HubState hub_state_new(StoredState store) {
  HubState s;
  s.store = std::move(store);
  return s;
}

Thread* hub_state_thread(HubState& state, uint64_t id) {
  for (auto& t : state.store.threads)
    if (t.id == id) return &t;
  return nullptr;
}

const Thread* hub_state_thread(const HubState& state, uint64_t id) {
  for (const auto& t : state.store.threads)
    if (t.id == id) return &t;
  return nullptr;
}

bool hub_is_thread_running(const HubState& state, uint64_t id) {
  if (state.running.count(id)) return true;
  auto it = state.pending.find(id);
  return it != state.pending.end() && queue_front_handed_on(it->second);
}

bool hub_thread_nonempty(const HubState& state, const Thread& thread) {
  if (thread.bot || thread.group || thread.member_of || !thread.items.empty()) return true;
  return state.running.count(thread.id) > 0 || state.pending.count(thread.id) > 0 ||
         state.unloaded_remote.count(thread.id) > 0;
}

bool hub_is_local_idle(const HubState& state) {
  for (const auto& t : state.store.threads) {
    if (t.machine) continue;
    if (state.running.count(t.id)) return false;
    auto it = state.pending.find(t.id);
    if (it != state.pending.end() && !it->second.empty()) return false;
  }
  return true;
}

bool hub_machine_busy(const HubState& state, std::string_view device) {
  for (const auto& t : state.store.threads) {
    if (!t.machine || *t.machine != device) continue;
    if (hub_is_thread_running(state, t.id) || hub_thread_has_running_task(state, t.id)) return true;
    auto it = state.pending.find(t.id);
    if (it != state.pending.end() && !it->second.empty()) return true;
  }
  return false;
}

}  // namespace mirvane::core
