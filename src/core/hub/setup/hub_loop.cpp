/*
 * Applies each message that reaches the hub to its state. hub_loop picks the handler by message
 * type; most of the handlers merge what another device sent about its own workspaces, bots, tasks
 * or threads into the local lists. The merges share one ownership rule: a record without a device
 * belongs here and is not overwritten, a record of the sender follows the sender, and a record of
 * a third device changes hands when claimable allows it. Handlers that find nothing new return
 * without touching the hub, so a repeated list causes no redraw.
 */
#include "core/hub/setup/hub_loop.h"

#include "core/model/db/settings_keys.h"
#include "core/hub/actor/device_workspaces.h"
#include "core/hub/actor/hub_helpers.h"
#include "core/hub/runs/device_upkeep.h"
#include "core/hub/setup/hub_methods.h"
#include "core/hub/tasks/methods_tasks.h"
#include "core/links/remote/local_device_name.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/migration/legacy_move.h"
#include "core/hub/actor/request_reply.h"
#include "core/hub/runs/remote_updates.h"
#include "core/hub/runs/thread_views.h"
#include "core/links/live/feed_hash.h"
#include "core/links/live/remote_feed.h"
#include "core/links/sync/sync_state.h"
#include "core/model/threads/thread_paths.h"

#include <algorithm>
#include <set>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

bool has_chat_role(const Thread& t) { return t.bot || t.group || t.member_of; }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A record of another device that a list from `device` may claim: not this
// device's, not the sender's own, and not an SSH server's.
bool claimable(const std::optional<std::string>& owner, std::string_view device) {
  // An empty owner marks a record of this device, so it can't be claimed. With sender "b", owner
  // "a" gives true, while "b" and "ssh:x" give false.
  return owner && *owner != device && !starts_with(*owner, "ssh:");
}

// Folder maps compare with normalised folder paths.
template <class V>
bool folder_maps_equal(const std::map<std::string, V>& a, const std::map<std::string, V>& b) {
  // Equal sizes are checked first because the loop looks up just the keys of a; an extra folder in
  // b would otherwise go unnoticed.
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    bool found = false;
    for (const auto& [k2, v2] : b)
      if (paths_equal_normalized(k, k2)) {
        // The first key with the same normalised path decides: if its value differs, the maps
        // differ, and no further key is tried.
        found = v == v2;
        break;
      }
    if (!found) return false;
  }
  return true;
}

// Compares the same six fields that on_device_workspaces copies. A field added to one place must
// be added to the other, or its changes are either missed or found again with every list. Id,
// device and device name are left out, since they are not copied from the received record.
bool workspace_fields_equal(const Workspace& a, const Workspace& b) {
  return a.title == b.title && a.icon == b.icon && project_lists_equal(a.projects, b.projects) &&
         folder_maps_equal(a.project_names, b.project_names) &&
         folder_maps_equal(a.project_icons, b.project_icons) &&
         project_lists_equal(a.removed_projects, b.removed_projects);
}

// Gives nothing when the value is not an object, the key is missing or its value is not a string,
// so callers need no checks of their own.
std::optional<std::string> value_text(const codec::Value& v, std::string_view key) {
  const auto* m = v.is_object() ? v.find(key) : nullptr;
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// Folder paths compare normalised: a group whose folder differs from the
// one held only in its spelling is the same.
bool same_record(const Bot& a, const Bot& b) { return a == b; }
bool same_record(const Group& a, const Group& b) {
  if (a == b) return true;
  if (!a.folder || !b.folder || !paths_equal_normalized(a.folder->string(), b.folder->string())) return false;
  // Borrowing the other folder spelling lets the plain comparison judge the remaining fields, so a
  // field added to Group is covered without a change here.
  Group copy = b;
  copy.folder = a.folder;
  return a == copy;
}

// Mirrors a list of bot or group records of `device`. True when changed.
template <class R>
bool mirror_records(std::vector<R>& here, std::vector<R> received, const std::string& device) {
  bool changed = false;
  std::set<std::string> ids;
  // The ids are collected before the records are moved from below, because the removal at the end
  // still needs them.
  for (const auto& r : received) ids.insert(r.id);
  if (!received.empty()) {
    for (auto& r : here) {
      if (ids.count(r.id) && claimable(r.device, device)) {
        r.device = device;
        changed = true;
      }
    }
  }
  for (auto& r : received) {
    // Set before the comparison, so that the device field alone can't make an unchanged record
    // look different.
    r.device = device;
    auto it = std::find_if(here.begin(), here.end(), [&](const R& x) { return x.id == r.id; });
    if (it == here.end()) {
      here.push_back(std::move(r));
      changed = true;
      continue;
    }
    if (it->device != device) continue;  // local or another device's: kept
    if (!same_record(*it, r)) {
      *it = std::move(r);
      changed = true;
    }
  }
  auto before = here.size();
  std::erase_if(here, [&](const R& x) { return x.device == device && !ids.count(x.id); });
  return changed || here.size() != before;
}

// Takes a pushed copy of a thread unless this hub has a better claim to it. Chat threads of bots
// and groups are refused on either side, a running thread wins over the push, and a thread
// mirrored from another machine is left alone. What remains replaces the held copy or is added as
// new.
void on_thread_push(HubActor& hub, Thread pushed, const HubCtx& ctx) {
  auto& s = hub.state;
  if (has_chat_role(pushed)) return;
  Thread* here = hub_state_thread(s, pushed.id);
  if (here && has_chat_role(*here)) return;
  // A thread running here keeps its own copy, and the published copy goes
  // back to it.
  if (hub_is_thread_running(s, pushed.id)) {
    if (here) sync_publish_thread(*here);
    return;
  }
  if (here && here->machine) return;
  const uint64_t id = pushed.id;
  if (here) {
    // Measured before the move below replaces the held thread. A push with the same number of
    // items or fewer doesn't mark the thread unread.
    bool more = pushed.items.size() > here->items.size();
    *here = std::move(pushed);
    const ThreadRun* run = hub_run_find(s, id);
    // A member thread whose turn was started doesn't count as unread.
    if (more && !(run && run->member.started)) s.unread.insert(id);
  } else {
    s.store.threads.push_back(std::move(pushed));
  }
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(id));
  hub_touch(ctx);
}

// Merges a device's workspaces in four passes: claim, update, add, remove. Unlike the bot and task
// lists, an empty list here removes nothing, so the workspaces held for that device stay as they
// are.
void on_device_workspaces(HubActor& hub, HubMessage::DeviceWorkspaces m, const HubCtx& ctx) {
  auto& list = hub.state.store.workspaces;
  bool changed = false, removed = false;
  auto in_list = [&](const std::string& id) -> const Workspace* {
    for (const auto& w : m.workspaces)
      if (w.id == id) return &w;
    return nullptr;
  };
  if (!m.workspaces.empty()) {
    for (auto& w : list)
      if (claimable(w.device, m.device) && in_list(w.id)) {
        // Once claimed, the workspace passes the owner test of the next loop, so its fields are
        // brought up to date in the same message.
        w.device = m.device;
        w.device_name = m.name;
        changed = true;
      }
  }
  for (auto& w : list) {
    if (w.device != m.device) continue;
    if (const Workspace* e = in_list(w.id); e && !workspace_fields_equal(w, *e)) {
      w.title = e->title;
      w.icon = e->icon;
      w.projects = e->projects;
      w.project_names = e->project_names;
      w.project_icons = e->project_icons;
      w.removed_projects = e->removed_projects;
      changed = true;
    }
  }
  for (const auto& e : m.workspaces) {
    // An id that is already held is skipped whoever owns it. The check also sees entries added a
    // moment ago, so an id sent twice is added once.
    if (std::any_of(list.begin(), list.end(), [&](const Workspace& w) { return w.id == e.id; }))
      continue;
    Workspace added = e;  // the list is still read by the removal below
    added.device = m.device;
    added.device_name = m.name;
    list.push_back(std::move(added));
    changed = true;
  }
  if (!m.workspaces.empty()) {
    auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Workspace& w) {
                                // Workspaces with a "legacy:" id stay even when the device doesn't
                                // list them.
                                return w.device == m.device && !in_list(w.id) &&
                                       !starts_with(w.id, "legacy:");
                              }),
               list.end());
    removed = list.size() != before;
  }
  if (!changed && !removed) return;
  // Runs before the save, so that whatever it changes in the store is written along with the
  // merge.
  ensure_device_workspaces(hub.state.store, local_device_name());
  save_desktop_changes(hub.state);
  if (removed) {
    hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
    hub_touch(ctx);
  }
  hub_touch(ctx);
}

// A window shows the thread or the chat it is a member of: the current
// thread, a window watching it, or the active tab of a set of chat tabs.
bool listed_thread_shown(const HubState& s, const Thread& t) {
  if (hub_thread_on_screen(s, t.id, t.member_of)) return true;
  for (const auto& set : s.store.prefs.tabs) {
    // The active index may lie past the end and a tab may hold no thread; such a set shows
    // nothing. With tabs 4 and 7 and active 1, thread 7 and the members of chat 7 count as shown.
    if (set.active >= set.tabs.size() || !set.tabs[set.active]) continue;
    const uint64_t active = *set.tabs[set.active];
    if (active == t.id || (t.member_of && active == *t.member_of)) return true;
  }
  return false;
}

// Merges a device's tasks like mirror_records does, but also fills in how each task runs. An empty
// list removes the tasks held for that device.
void on_device_tasks(HubActor& hub, HubMessage::DeviceTasks m, const HubCtx& ctx) {
  auto& tasks = hub.state.store.tasks;
  bool changed = false;
  // The display name: the host list's, else the one received.
  std::string name = m.name;
  for (const auto& h : hub.state.hosts)
    if (value_text(h, "id") == m.device) {
      if (auto n = value_text(h, "name")) name = *n;
      break;
    }
  std::set<std::string> ids;
  for (const auto& t : m.tasks) ids.insert(t.id);
  if (!m.tasks.empty()) {
    for (auto& t : tasks)
      if (claimable(t.device, m.device) && ids.count(t.id)) {
        t.device = m.device;
        t.context.machine = m.device;
        t.context.machine_name = name;
        changed = true;
      }
  }
  for (auto& r : m.tasks) {
    r.device = m.device;
    // A task that names no agent runs as its bot or thread of that device
    // is set up here.
    if (r.context.agent.empty()) {
      // Filled in before the comparison below. Otherwise a task without an agent would differ from
      // its completed copy each time the list arrives, and the hub would be touched for nothing.
      if (r.target.kind == Target::Kind::Bot) {
        for (const auto& b : hub.state.store.bots)
          if (b.id == r.target.id && b.device == m.device) {
            r.context = run_context_from_bot(b);
            break;
          }
      } else if (r.target.kind == Target::Kind::Thread) {
        if (const Thread* t = hub_state_thread(hub.state, r.target.thread); t && t->machine == m.device)
          r.context = run_context_from_thread(*t);
      }
    }
    // Set last, because a context taken from a bot or thread replaces the whole of r.context.
    r.context.machine = m.device;
    r.context.machine_name = name;
    auto it = std::find_if(tasks.begin(), tasks.end(),
                           [&](const ScheduledTask& t) { return t.id == r.id; });
    if (it == tasks.end()) {
      tasks.push_back(std::move(r));
      // A task of the same id held by this device or a third one matches neither branch and is
      // kept as it is.
      changed = true;
    } else if (it->device == m.device && !(*it == r)) {
      *it = std::move(r);
      changed = true;
    }
  }
  auto before = tasks.size();
  tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                             [&](const ScheduledTask& t) {
                               return t.device == m.device && !ids.count(t.id);
                             }),
              tasks.end());
  changed = changed || tasks.size() != before;
  if (!changed) return;
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TasksChanged));
  hub_touch(ctx);
}

// Handles five kinds of news about a device's threads. The first four are short and return early;
// a full listing falls through to the rest, which removes threads no longer listed, then compares
// the remaining ones by length and fingerprint to decide what to fetch.
void on_device_threads(HubActor& hub, HubMessage::DeviceThreads m, const HubCtx& ctx) {
  auto& s = hub.state;
  if (auto* u = std::get_if<HubMessage::DeviceThreads::Updated>(&m.what)) {
    hub_apply_remote_update(hub, ctx, m.device, std::move(u->update));
    return;
  }
  if (auto* f = std::get_if<HubMessage::DeviceThreads::FetchFailed>(&m.what)) {
    Thread* t = hub_state_thread(s, f->id);
    // Cleared before the checks, so the loading mark goes even when the thread has been removed in
    // the meantime.
    s.loading_remote.erase(f->id);
    if (!t || t->machine != m.device) return;
    // The error is kept just for a transcript still marked unloaded; one that has arrived by other
    // means has nothing to report.
    if (hub_run_get(s, f->id, &ThreadRun::unloaded)) hub_run(s, f->id).load_error = f->error;
    hub_emit(ctx, HubEvent::thread_changed(f->id));
    hub_touch(ctx);
    return;
  }
  if (std::holds_alternative<HubMessage::DeviceThreads::DeviceChanged>(m.what)) {
    hub_touch(ctx);  // the device's reach shows in the next snapshot
    return;
  }
  if (std::holds_alternative<HubMessage::DeviceThreads::DeviceDropped>(m.what)) {
    // The ids are gathered first because removing a thread changes the list that is being walked.
    std::vector<uint64_t> ids;
    for (const auto& t : s.store.threads)
      if (t.machine == m.device) ids.push_back(t.id);
    for (uint64_t id : ids) {
      live_forget_remote_thread(m.device, id);
      hub_remove_thread(s, ctx, id, false);
    }
    if (!ids.empty()) hub_touch(ctx);
    return;
  }
  // A full listing of the device's threads.
  auto& listed = std::get<HubMessage::DeviceThreads::ListedThreads>(m.what).entries;
  std::set<uint64_t> ids;
  for (const auto& l : listed) ids.insert(l.id);
  std::vector<uint64_t> gone;
  for (const auto& t : s.store.threads) {
    if (t.machine != m.device || ids.count(t.id)) continue;
    // An unlisted thread with no items, no group and nothing left to load stays, as does one with
    // prompts still queued on the next line. Removing the latter would lose what the user typed.
    if (t.items.empty() && !t.group && !hub_run_get(s, t.id, &ThreadRun::unloaded)) continue;
    if (auto* p = hub_run_get(s, t.id, &ThreadRun::pending); p && !p->empty()) continue;
    gone.push_back(t.id);
  }
  for (uint64_t id : gone) {
    live_forget_remote_thread(m.device, id);
    hub_remove_thread(s, ctx, id, false);
  }
  std::vector<uint64_t> fetch, changed;
  for (const auto& l : listed) {
    Thread* t = hub_state_thread(s, l.id);
    if (!t) {
      fetch.push_back(l.id);
      continue;
    }
    // The id belongs to this device or to another one, so the sender's listing has no say over it.
    if (t->machine != m.device) continue;
    const bool shown = listed_thread_shown(s, *t);
    const bool in_use = shown || s.running.count(t->id);
    // The transcript is not held here, just its length and fingerprint. A listed length of 0 means
    // there is nothing to load, so the marks are dropped. Otherwise the note is refreshed, and a
    // fetch follows if a window shows the thread.
    if (auto* u = hub_run_get(s, t->id, &ThreadRun::unloaded)) {
      if (l.len == 0) {
        hub_run_reset(s, t->id, &ThreadRun::unloaded);
        s.loading_remote.erase(t->id);
        hub_run_reset(s, t->id, &ThreadRun::load_error);
        changed.push_back(t->id);
        continue;
      }
      *u = {l.len, l.content};
      if (shown) {
        hub_run_reset(s, t->id, &ThreadRun::load_error);
        s.loading_remote.insert(t->id);
        fetch.push_back(t->id);
        changed.push_back(t->id);
      }
      continue;
    }
    // Length is compared first and the fingerprint just when it matches. With 12 items held, a
    // listing of 14 disagrees at once, while a listing of 12 still has to match by content. An
    // empty transcript needs no fingerprint.
    const bool agree = t->items.size() == l.len &&
                       (l.len == 0 || fingerprint_matches(t->items, l.content));
    if (agree) continue;
    // A thread on screen or running keeps its old items until the fetch replaces them, so the
    // window doesn't go blank. Any other thread drops them and remembers what to load later.
    if (in_use) {
      hub_run_reset(s, t->id, &ThreadRun::load_error);
      s.loading_remote.insert(t->id);
      fetch.push_back(t->id);
    } else {
      // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
      std::vector<ChatItem>().swap(t->items);
      hub_run_reset(s, t->id, &ThreadRun::remote_transcript);
      hub_run(s, t->id).unloaded = {l.len, l.content};
    }
    changed.push_back(t->id);
  }
  // Requests go out after the loop, when the loading marks and cleared errors are already in
  // place.
  for (uint64_t id : fetch) live_request_fetch(m.device, id);
  for (uint64_t id : changed) hub_emit(ctx, HubEvent::thread_changed(id));
  if (!gone.empty() || !changed.empty()) hub_touch(ctx);
}

}  // namespace

void hub_loop(HubActor& hub, HubMessage message, const HubCtx& ctx) {
  auto& s = hub.state;
  std::visit(
      [&](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, HubMessage::ThreadPush>) {
          on_thread_push(hub, std::move(m.thread), ctx);
        } else if constexpr (std::is_same_v<M, HubMessage::ThreadDelete>) {
          const Thread* t = hub_state_thread(s, m.id);
          // A delete from outside applies to a thread of this device that stands alone. Mirrored
          // threads and members of a chat are left, and an unknown id does nothing.
          if (t && !t->machine && !t->member_of) hub_remove_thread(s, ctx, m.id, false);
        } else if constexpr (std::is_same_v<M, HubMessage::WorkspacePut>) {
          auto& list = s.store.workspaces;
          auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Workspace& w) { return w.id == m.workspace.id; });
          // Replaces the whole record, its device included, or appends it when the id is new.
          if (it != list.end()) *it = std::move(m.workspace);
          else list.push_back(std::move(m.workspace));
          save_desktop_changes(s);
          hub_touch(ctx);
        } else if constexpr (std::is_same_v<M, HubMessage::WorkspaceDelete>) {
          // Another device deletes only this device's workspaces.
          const auto& list = s.store.workspaces;
          if (std::any_of(list.begin(), list.end(),
                          [&](const Workspace& w) { return w.id == m.id && !w.device; }))
            hub_delete_workspace(s, ctx, m.id);
        } else if constexpr (std::is_same_v<M, HubMessage::DeviceWorkspaces>) {
          on_device_workspaces(hub, std::move(m), ctx);
        } else if constexpr (std::is_same_v<M, HubMessage::DeviceBots>) {
          bool changed = mirror_records(s.store.bots, std::move(m.bots), m.device);
          // The call stands left of ||, so the groups are merged even when the bots have already
          // changed; the other way round it would be skipped.
          changed = mirror_records(s.store.groups, std::move(m.groups), m.device) || changed;
          if (changed) hub_touch(ctx);
        } else if constexpr (std::is_same_v<M, HubMessage::DeviceTasks>) {
          on_device_tasks(hub, std::move(m), ctx);
        } else if constexpr (std::is_same_v<M, HubMessage::Request>) {
          // The reply is put in its slot before the handler runs, so a handler that answers later
          // can take it from there. The slot is then empty afterwards, and the value returned here
          // is not sent.
          hub_request_reply_put(std::move(m.reply));
          HubReply r = handle_action(hub, m.method, std::move(m.params), m.caller, ctx);
          // A requester that has gone simply never reads it; a handler that
          // answers later took the slot.
          if (auto reply = hub_request_reply_take()) reply->send(std::move(r));
        } else if constexpr (std::is_same_v<M, HubMessage::DeviceThreads>) {
          on_device_threads(hub, std::move(m), ctx);
        } else if constexpr (std::is_same_v<M, HubMessage::SshImport>) {
          hub_start_legacy_import(hub, ctx, m.device);
        }
      },
      std::move(message.body));
}

}  // namespace mirvane::core
