/*
 * Changes the stored workspaces, threads and per-device records when a workspace is deleted, a
 * device is forgotten or another device returns a record. All functions work on the shared
 * HubState in place, and announce their own changes only after making them. Where threads are to
 * go, their ids are gathered first and acted on afterwards, because removal changes the list being
 * walked. Steps that can leave a device or the active choice without a workspace run
 * ensure_device_workspaces before saving or emitting.
 */
#include "core/hub/runs/device_upkeep.h"

#include "base/codec/codec.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/links/remote/local_device_name.h"
#include "core/hub/actor/device_workspaces.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/remote_updates.h"
#include "core/hub/runs/session_close.h"
#include "core/links/live/remote_feed.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/lookup/workspace_lookup.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/hub/actor/unpaired_peer.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// No device means a workspace of this machine, which is never plain SSH. A server on which
// ssh_device_has_core holds is treated like a peer instead: its threads survive the deletion of a
// workspace.
bool is_plain_ssh(const std::optional<std::string>& device) {
  return device && device->size() >= 4 && device->starts_with("ssh:") && !ssh_device_has_core(*device);
}

bool is_peer(const std::string& device) { return device.size() >= 5 && device.starts_with("peer:"); }

// Moves the folders of a deleted workspace of this device to the next one,
// skipping the folders it already holds.
void hand_over_projects(std::vector<Workspace>& list, const Workspace& gone) {
  // The heir is the first other local workspace in list order, not the neighbour of the deleted
  // one. Without one the folders are not handed on.
  auto next = std::find_if(list.begin(), list.end(),
                           [&](const Workspace& w) { return w.id != gone.id && !w.device; });
  if (next == list.end()) return;
  for (const auto& folder : gone.projects) {
    // Paths are compared in normalized form, so "/b/" is skipped when the heir holds "\b". The
    // check runs against the growing list, which also drops repeats within the deleted workspace.
    const bool held = std::any_of(next->projects.begin(), next->projects.end(), [&](const auto& p) {
      return paths_equal_normalized(p.native(), folder.native());
    });
    if (!held) next->projects.push_back(folder);
  }
}

}  // namespace

void hub_delete_workspace(HubState& state, const HubCtx& ctx, std::string_view id) {
  auto& list = state.store.workspaces;
  if (!workspace_can_delete(list, id)) return;
  auto found = std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == id; });
  if (found == list.end()) return;
  // A copy, since the steps below change the lists and the erase destroys the original while its
  // id is still needed.
  const Workspace gone = *found;
  if (!gone.device) {
    // Threads of every device are cleared if they name this workspace, but only local bots are: a
    // bot of another device keeps its workspace id even when it is the same.
    for (auto& t : state.store.threads)
      if (t.workspace == gone.id) t.workspace.reset();
    for (auto& b : state.store.bots)
      if (!b.device && b.workspace == gone.id) b.workspace.reset();
    hand_over_projects(list, gone);
  } else if (is_plain_ssh(gone.device)) {
    std::vector<uint64_t> inside;
    // The lookup also resolves threads that name no workspace. Such a thread lives in its device's
    // first one, so deleting that one removes it too.
    for (const auto& t : state.store.threads)
      if (const Workspace* ws = snapshot_thread_workspace(list, t); ws && ws->id == gone.id)
        inside.push_back(t.id);
    for (uint64_t thread : inside) hub_remove_thread(state, ctx, thread, false);
  }
  std::erase_if(state.store.workspaces, [&](const Workspace& w) { return w.id == gone.id; });
  // Has to follow the erase: if the deleted workspace was the active one, this picks another, and
  // the save below then stores the new choice.
  ensure_device_workspaces(state.store, local_device_name());
  save_desktop_changes(state);
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
  hub_touch(ctx);
  hub_touch(ctx);
}

namespace {

// Forgets what a thread of a device that went away showed of its run: its
// session (closed on its agent daemon; dropping it ends the task that fed
// its events), notes, ended turns, background tasks and transcript state.
// The rest stays: its queued prompts, outbox and when the user last saw
// it above all.
void forget_device_run(ThreadRun& run) {
  hub_close_run_session(run);
  run.member.started.reset();
  run.remote_pending.reset();
  run.steerable = false;
  run.ended.reset();
  run.note.reset();
  run.forward_failure.reset();
  run.background.reset();
  run.unloaded.reset();
  run.load_error.reset();
  run.remote_transcript.reset();
}

}  // namespace

void hub_drop_threads_of(HubState& s, const HubCtx& ctx, const std::string& device) {
  std::vector<uint64_t> ids;
  for (const auto& t : s.store.threads)
    if (t.machine == device) ids.push_back(t.id);
  for (uint64_t id : ids) {
    s.running.erase(id);
    s.unread.erase(id);
    s.loading_remote.erase(id);
    // The run record itself stays, because the queued prompts and the outbox are in it. A thread
    // that never had one gets none here.
    if (ThreadRun* run = hub_run_find(s, id)) forget_device_run(*run);
    if (s.opened_thread == id) s.opened_thread.reset();
    live_forget_remote_thread(device, id);
  }
  std::erase_if(s.store.threads, [&](const Thread& t) {
    return t.machine == device && std::find(ids.begin(), ids.end(), t.id) != ids.end();
  });
  // Bots, groups and tasks are matched by device alone, so they go even when the device has no
  // threads left.
  std::erase_if(s.store.bots, [&](const Bot& b) { return b.device == device; });
  std::erase_if(s.store.groups, [&](const Group& g) { return g.device == device; });
  const auto tasks_before = s.store.tasks.size();
  std::erase_if(s.store.tasks, [&](const ScheduledTask& t) { return t.device == device; });
  for (uint64_t id : ids) hub_emit(ctx, HubEvent::thread_changed(id));
  if (s.store.tasks.size() != tasks_before) {
    hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TasksChanged));
    hub_touch(ctx);
  }
  hub_touch(ctx);
}

void hub_put_remote_group(HubState& s, const HubCtx& ctx, const std::string& device, Group group,
                          std::optional<Thread> thread) {
  group.device = device;
  auto& groups = s.store.groups;
  // A group is identified by id and device together. A local group with the same id is a different
  // one and stays untouched.
  auto it = std::find_if(groups.begin(), groups.end(),
                         [&](const Group& g) { return g.id == group.id && g.device == device; });
  if (it != groups.end()) *it = std::move(group);
  else groups.insert(groups.begin(), std::move(group));
  if (!thread) {
    hub_touch(ctx);
    return;
  }
  hub_put_remote_thread(s, ctx, device, std::move(*thread));
}

void hub_put_remote_thread(HubState& s, const HubCtx& ctx, const std::string& device, Thread thread) {
  thread.machine = device;
  thread.machine_name = hub_device_name(s, device);
  // Read before the thread is moved into the store.
  const uint64_t id = thread.id;
  Thread* here = hub_state_thread(s, id);
  // Thread ids are unique across the whole store, unlike group ids. A local thread has no machine,
  // so it differs from the device here and is protected as well.
  if (here && here->machine != device) return;
  if (here) {
    // The held transcript replaces whatever items came in: an update with an empty list does not
    // wipe the messages already shown.
    thread.items = std::move(here->items);
    *here = std::move(thread);
  } else {
    s.store.threads.insert(s.store.threads.begin(), std::move(thread));
    // The insertion may reallocate the vector, so the pointer is taken afresh from the front,
    // where the new thread now is.
    here = &s.store.threads.front();
  }
  live_put_thread(device, *here);
  ensure_device_workspaces(s.store, local_device_name());
  hub_emit(ctx, HubEvent::thread_changed(id));
  hub_touch(ctx);
}

void hub_prune_unpaired_devices(HubState& s, const HubCtx& ctx,
                                const std::set<std::string, std::less<>>& paired) {
  std::vector<uint64_t> stubs;
  for (const auto& t : s.store.threads)
    if (empty_thread_of_unpaired_peer(paired, s, t)) stubs.push_back(t.id);
  for (uint64_t id : stubs) hub_remove_thread(s, ctx, id, false);
  // Gathered after the stubs are gone. Counted earlier, a stub would keep its own device's
  // workspace in use.
  std::set<std::string, std::less<>> used;
  for (const auto& t : s.store.threads)
    if (t.machine) used.insert(*t.machine);
  auto& list = s.store.workspaces;
  const auto before = list.size();
  // All conditions must hold: a peer device, not paired, no agent link ready and no thread left on
  // it. A local or SSH workspace is never pruned here.
  std::erase_if(list, [&](const Workspace& w) {
    return w.device && is_peer(*w.device) && !paired.count(*w.device) &&
           !agent_bridge_client_ready(w.device) && !used.count(*w.device);
  });
  // With no workspace dropped there is nothing to save or announce for the list. Removed stubs
  // were already handled by hub_remove_thread.
  if (list.size() == before) return;
  ensure_device_workspaces(s.store, local_device_name());
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
  hub_touch(ctx);
  hub_touch(ctx);
}

}  // namespace mirvane::core
