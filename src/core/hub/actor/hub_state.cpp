/*
 * Finds threads and their run records in the hub's state and answers whether a thread or a device
 * has work under way. The busy checks draw on the running set, the prompt queue and the background
 * tasks, and each combines them differently, so the choice of check matters.
 */
#include "core/hub/actor/hub_state.h"

#include "core/model/threads/thread_activity.h"

namespace mirvane::core {

HubState hub_state_new(StoredState store) {
  HubState s;
  s.store = std::move(store);
  return s;
}

ThreadRun* hub_run_find(HubState& state, uint64_t id) {
  auto it = state.runs.find(id);
  return it == state.runs.end() ? nullptr : &it->second;
}

const ThreadRun* hub_run_find(const HubState& state, uint64_t id) {
  auto it = state.runs.find(id);
  return it == state.runs.end() ? nullptr : &it->second;
}

// Inserts a record on a miss, so questions about a thread must use hub_run_find instead. The
// reference survives later inserts, since std::unordered_map does not move its elements.
ThreadRun& hub_run(HubState& state, uint64_t id) { return state.runs[id]; }

bool hub_run_flag(const HubState& state, uint64_t id, bool ThreadRun::*flag) {
  const ThreadRun* run = hub_run_find(state, id);
  return run && run->*flag;
}

// The pointer leads into store.threads and may dangle once threads are added or removed.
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
  auto* it = hub_run_get(state, id, &ThreadRun::pending);
  return it && queue_front_handed_on(*it);
}

bool hub_thread_has_running_task(const HubState& state, uint64_t id) {
  auto* it = hub_run_get(state, id, &ThreadRun::background);
  return it && background_task_running(*it);
}

bool hub_thread_working(const HubState& state, uint64_t id) {
  auto* queue = hub_run_get(state, id, &ThreadRun::pending);
  // Adds prompts that still wait, which hub_is_thread_running leaves out until the front one is
  // handed on.
  return hub_is_thread_running(state, id) || hub_thread_has_running_task(state, id) || (queue && !queue->empty());
}

bool hub_thread_nonempty(const HubState& state, const Thread& thread) {
  if (thread.bot || thread.group || thread.member_of || !thread.items.empty()) return true;
  if (state.running.count(thread.id) > 0) return true;
  const ThreadRun* run = hub_run_find(state, thread.id);
  return run && (run->pending || run->unloaded);
}

// True when no thread without a `machine` is running or has a queued prompt, so also when there is
// no such thread. Background tasks do not count here, unlike in hub_machine_busy.
bool hub_is_local_idle(const HubState& state) {
  for (const auto& t : state.store.threads) {
    if (t.machine) continue;
    if (state.running.count(t.id)) return false;
    auto* it = hub_run_get(state, t.id, &ThreadRun::pending);
    if (it && !it->empty()) return false;
  }
  return true;
}

bool hub_machine_busy(const HubState& state, std::string_view device) {
  for (const auto& t : state.store.threads) {
    if (!t.machine || *t.machine != device) continue;
    if (hub_is_thread_running(state, t.id) || hub_thread_has_running_task(state, t.id)) return true;
    auto* it = hub_run_get(state, t.id, &ThreadRun::pending);
    if (it && !it->empty()) return true;
  }
  return false;
}

}  // namespace mirvane::core
