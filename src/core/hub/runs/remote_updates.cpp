/*
 * Merges the updates that other devices send about their threads into this device's state, and
 * loads such a thread's transcript when it is opened. A transcript is either held, with its items
 * in memory, or marked unloaded, with just its length and fingerprint kept. Updates and evictions
 * move threads between the two, and a fetch asks the owning device for the items again. A counter
 * stamps each non-empty transcript as it is merged or opened, and eviction goes by the lowest
 * stamp.
 */
#include "core/hub/runs/remote_updates.h"

#include "base/diag.h"
#include "core/model/i18n/i18n.h"
#include "core/hub/actor/device_workspaces.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/links/remote/local_device_name.h"
#include "core/links/remote/relay_refresh.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/hub/runs/prompt_outbox.h"
#include "core/hub/runs/thread_views.h"
#include "core/links/live/feed_hash.h"
#include "core/links/live/remote_feed.h"
#include "core/links/peer/device_names.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/client.h"

#include <algorithm>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::optional<std::string> host_text(const codec::Value& h, std::string_view key) {
  const auto* v = h.is_object() ? h.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::size_t group_count(const Thread* t) {
  return t && t->group ? chat_message_count(*t->group) : 0;
}

// The newest group message has a sender.
bool newest_has_sender(const Thread* t) {
  const std::size_t n = group_count(t);
  return n > 0 && chat_message_from(*t->group, n - 1).has_value();
}

std::uint64_t opt_len(const std::optional<std::string>& s) { return s ? s->size() : 0; }

// Replaces the record by `meta`, keeping the items and the device.
void take_meta(Thread& t, Thread meta, const std::string& device, const std::string& name) {
  // The items are moved out first, since the assignment below replaces the whole record. A machine
  // name already known wins over name, and the device is set again whatever meta says about it.
  auto items = std::move(t.items);
  auto machine_name = t.machine_name ? t.machine_name : std::optional<std::string>(name);
  t = std::move(meta);
  t.items = std::move(items);
  t.machine = device;
  t.machine_name = std::move(machine_name);
}

void start_fetch(HubState& s, const std::string& device, std::uint64_t id) {
  hub_run_reset(s, id, &ThreadRun::load_error);
  s.loading_remote.insert(id);
  live_request_fetch(device, id);
}

// Call it once the items are in place, because their size is taken here. The rising counter gives
// the recency stamp that enforce_budget compares. An empty transcript gets none and so takes no
// part in the budget.
void mark_held(HubState& s, const Thread& t) {
  hub_run_reset(s, t.id, &ThreadRun::unloaded);
  s.loading_remote.erase(t.id);
  hub_run_reset(s, t.id, &ThreadRun::load_error);
  if (!t.items.empty()) {
    hub_run(s, t.id).remote_transcript = {++s.remote_transcript_counter,
                                          transcript_size_estimate(t.items)};
  } else {
    hub_run_reset(s, t.id, &ThreadRun::remote_transcript);
  }
}

// Dropping the items is left to the caller. The stored length lets a later update tell whether the
// transcript grew, and the presence of the pair is what marks a thread as not held.
void mark_not_held(HubState& s, const std::string& device, std::uint64_t id, std::uint64_t len,
                   std::uint64_t content, bool want) {
  hub_run_reset(s, id, &ThreadRun::remote_transcript);
  hub_run(s, id).unloaded = {len, content};
  if (want) start_fetch(s, device, id);
}

// Evicts the least recently brought up to date transcripts that are not in
// use until at most 20 and 32 MiB are held. Returns the evicted ids.
std::vector<std::uint64_t> enforce_budget(HubState& s) {
  std::vector<std::uint64_t> evicted;
  // Each round counts again and drops one transcript: with 22 small idle ones, two rounds evict
  // and the third stops.
  for (;;) {
    std::uint64_t total = 0;
    std::size_t count = 0;
    for (const auto& [id, run] : s.runs)
      if (run.remote_transcript) {
        total += run.remote_transcript->second;
        ++count;
      }
    if (count == 0 || (count <= kHeldRemoteMax && total <= kHeldRemoteBytes)) break;
    std::optional<std::uint64_t> pick;
    std::uint64_t least = 0;
    for (const auto& [id, run] : s.runs) {
      if (!run.remote_transcript || hub_thread_busy(s, id)) continue;
      if (!pick || run.remote_transcript->first < least) {
        pick = id;
        least = run.remote_transcript->first;
      }
    }
    // When all held transcripts are in use none can go, and the budget stays exceeded for now.
    if (!pick) break;
    // Reset even if the thread is gone or empty, otherwise the same pick would come back and the
    // loop would not end.
    hub_run_reset(s, *pick, &ThreadRun::remote_transcript);
    Thread* t = hub_state_thread(s, *pick);
    if (t && !t->items.empty()) {
      const std::uint64_t fp = transcript_fingerprint(t->items);
      const std::uint64_t n = t->items.size();
      // Swapping with an empty vector gives the memory back, which clear() would not. The count
      // and fingerprint had to be read before this.
      std::vector<ChatItem>().swap(t->items);
      hub_run(s, *pick).unloaded = {n, fp};
      evicted.push_back(*pick);
    }
  }
  return evicted;
}

}  // namespace

// A rough weight for the budget, not an exact memory size: 64 for each item plus the lengths of
// its strings and paths. A user message "hello" without images counts 64 + 5 = 69, and a plan with
// one entry of content 5 and status 4 counts 64 + 5 + 4 + 16 = 89.
std::uint64_t transcript_size_estimate(std::span<const ChatItem> items) {
  std::uint64_t n = 0;
  for (const auto& item : items) {
    n += 64;
    n += std::visit(
        [](const auto& b) -> std::uint64_t {
          using B = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<B, UserMessage>) {
            std::uint64_t k = b.text.size();
            for (const auto& p : b.images) k += p.native().size();
            return k;
          } else if constexpr (std::is_same_v<B, AssistantItem> ||
                               std::is_same_v<B, ThinkingItem> || std::is_same_v<B, ErrorItem>) {
            return b.text.size();
          } else if constexpr (std::is_same_v<B, ToolItem>) {
            std::uint64_t k = b.id.size() + b.title.size() + opt_len(b.detail) +
                              (b.path ? b.path->native().size() : 0) + opt_len(b.output) +
                              opt_len(b.code);
            for (const auto& p : b.images) k += p.native().size();
            return k;
          } else if constexpr (std::is_same_v<B, ApprovalItem>) {
            std::uint64_t k = b.request_id.size() + b.title.size() + opt_len(b.detail) +
                              opt_len(b.decision);
            for (const auto& o : b.options) k += o.size();
            return k;
          } else if constexpr (std::is_same_v<B, PlanItem>) {
            std::uint64_t k = 0;
            for (const auto& e : b.entries) k += e.content.size() + e.status.size() + 16;
            return k;
          } else if constexpr (std::is_same_v<B, TurnEnd>) {
            return 0;
          } else {
            return b.from_agent.size() + b.from_label.size() + b.to_agent.size() +
                   b.to_label.size();
          }
        },
        item.body);
  }
  return n;
}

// True only when the bridge has no ready client for the device and neither the host list nor the
// relay list names it. An id that starts with "ssh:" does not count as vanished, whatever those
// say.
bool hub_device_vanished(const HubState& state, const std::string& device) {
  if (device.size() >= 4 && device.rfind("ssh:", 0) == 0) return false;
  if (agent_bridge_client_ready(device)) return false;
  for (const auto& h : state.hosts)
    if (host_text(h, "id") == device) return false;
  for (const auto& d : remote::relay_devices_snapshot())
    if (d.id == device) return false;
  return true;
}

std::string hub_device_name(const HubState& state, const std::string& device) {
  std::string name = peer::device_display_name(state.hosts, device);
  // A device known by its id alone is not shown as that id.
  if (name == device) return i18n_translate_owned("another machine");
  return name;
}

// Works in a fixed order: refuse or delete, merge the transcript, take over the run state, then
// evict, save and emit events. u.items is the transcript from index u.from on, while u.len and
// u.content are the length and fingerprint of the whole, so a merge can be checked. A refused
// update returns before the run state is touched.
void hub_apply_remote_update(HubActor& hub, const HubCtx& ctx, const std::string& device,
                             Update u) {
  auto& s = hub.state;
  const std::uint64_t id = u.id;
  // 1. A record of another thread.
  if (u.meta && u.meta->id != id) {
    base::diag(fmt::format("dropped an update of thread {} from {}: its record names thread {}",
                           id, device, u.meta->id));
    return;
  }
  // 2. Gone on the device.
  if (u.deleted) {
    const Thread* t = hub_state_thread(s, id);
    const bool owned = t && t->machine == device;
    if (t && !owned)
      base::diag(fmt::format("dropped a deletion of thread {} from {}: the thread is not that device's",
                             id, device));
    live_forget_remote_thread(device, id);
    if (owned) hub_remove_thread(s, ctx, id, false);
    return;
  }
  // 4. A thread of a device nobody knows any more moves to this one.
  bool workspaces_removed = false;
  if (Thread* t = hub_state_thread(s, id); t && t->machine && *t->machine != device &&
                                           hub_device_vanished(s, *t->machine)) {
    // Copied before the next line overwrites it. The old device's workspaces go only with its last
    // thread: if it had two, the update of the first leaves them and the update of the second
    // removes them.
    const std::string gone = *t->machine;
    t->machine = device;
    const bool left = std::any_of(s.store.threads.begin(), s.store.threads.end(),
                                  [&](const Thread& x) { return x.machine == gone; });
    if (!left) {
      auto& ws = s.store.workspaces;
      const auto before = ws.size();
      ws.erase(std::remove_if(ws.begin(), ws.end(),
                              [&](const Workspace& w) { return w.device == gone; }),
               ws.end());
      workspaces_removed = ws.size() != before;
    }
  }
  const std::string name = hub_device_name(s, device);
  // 6. What held before anything changes.
  Thread* here = hub_state_thread(s, id);
  const bool existed = here != nullptr;
  std::optional<std::uint64_t> parent =
      here && here->member_of ? here->member_of : (u.meta ? u.meta->member_of : std::nullopt);
  const bool member = parent.has_value();
  const std::size_t old_group = group_count(here);
  const bool want = hub_thread_wanted(s, id, parent);
  const bool watched = hub_thread_on_screen(s, id, parent);
  // Complete means the update alone is the whole transcript, such as 5 items from 0 with length 5
  // and a matching fingerprint. 2 items from 3 are not, even if they fit what is held.
  const bool complete = u.from == 0 && u.items.size() == u.len &&
                        (u.len == 0 || fingerprint_matches(u.items, u.content));
  const bool held = !hub_run_get(s, id, &ThreadRun::unloaded);
  // For a transcript that is not held, the length kept in unloaded is used, so growth is seen
  // without the items.
  const std::uint64_t old_count =
      here ? (held ? here->items.size() : filled(hub_run(s, id).unloaded).first) : 0;
  bool changed = false, grew = false;

  // 7. Merge.
  if (!here) {
    if (!u.meta) {
      live_request_fetch(device, id);
      return;
    }
    Thread t = std::move(*u.meta);
    t.machine = device;
    t.machine_name = name;
    t.items = complete ? std::move(u.items) : std::vector<ChatItem>();
    // push_back may move the stored threads, so here is taken from the vector afterwards.
    s.store.threads.push_back(std::move(t));
    here = &s.store.threads.back();
    if (complete) {
      mark_held(s, *here);
      changed = grew = !here->items.empty();
    } else {
      mark_not_held(s, device, id, u.len, u.content, want);
    }
  } else if (here->machine != device) {
    return;  // a thread of this device, or of another known device
  } else if (held) {
    auto& items = here->items;
    // The update replaces the tail: with 10 held, from 8 and 3 new items, 8 stay and 3 are added,
    // giving 11. With from 12 there would be a gap at 10 and 11, so the items are left alone and
    // the check below finds them inconsistent.
    if (u.from <= old_count) {
      items.resize(std::min<std::uint64_t>(u.from, items.size()));
      std::move(u.items.begin(), u.items.end(), std::back_inserter(items));
    }
    if (u.meta) take_meta(*here, std::move(*u.meta), device, name);
    const bool inconsistent = old_count < u.from || here->items.size() != u.len ||
                              (u.len != 0 && !fingerprint_matches(here->items, u.content));
    // A transcript that is neither wanted nor running is dropped, and its length and fingerprint
    // are kept. Otherwise the items stay in place while a fetch is requested.
    if (inconsistent && !want && !u.live.running) {
      std::vector<ChatItem>().swap(here->items);
      mark_not_held(s, device, id, u.len, u.content, want);
      changed = true;
    } else if (inconsistent) {
      start_fetch(s, device, id);
      changed = here->items.size() != old_count;
    } else {
      mark_held(s, *here);
      changed = here->items.size() != old_count;
    }
    // Measured against the length the device announced, so growth counts even when the items were
    // dropped above.
    grew = old_count < u.len;
  } else {
    if (complete) {
      // The items go in first, because take_meta carries over those the record has.
      here->items = std::move(u.items);
      if (u.meta) take_meta(*here, std::move(*u.meta), device, name);
      mark_held(s, *here);
      changed = true;
    } else {
      if (u.meta) {
        take_meta(*here, std::move(*u.meta), device, name);
        here->items.clear();
      }
      // A length of 0 leaves nothing to fetch, so the thread counts as held.
      if (u.len != 0) mark_not_held(s, device, id, u.len, u.content, want);
      else mark_held(s, *here);
    }
    grew = old_count < u.len;
  }

  // 9. Run state.
  const bool was_running = s.running.count(id) > 0;
  if (u.live.running) s.running.insert(id);
  else s.running.erase(id);
  // A prompt this device could not deliver, or an operation it could not
  // forward, keeps its failure as the note.
  if (auto failed = outbox_failure_note(s, id)) hub_run(s, id).note = std::move(*failed);
  else if (auto* forward = hub_run_get(s, id, &ThreadRun::forward_failure))
    hub_run(s, id).note = *forward;
  else if (u.live.note) hub_run(s, id).note = *u.live.note;
  else hub_run_reset(s, id, &ThreadRun::note);
  if (u.live.steer) hub_run(s, id).steerable = true;
  else hub_run_reset(s, id, &ThreadRun::steerable);
  // The owner's queue, then the prompts this device has not seen it list.
  hub_run(s, id).remote_pending = u.live.pending;
  hub_sync_pending_queue(s, id);
  if (!u.live.tasks.empty()) hub_run(s, id).background = u.live.tasks;
  else hub_run_reset(s, id, &ThreadRun::background);
  if (u.live.member_turn) hub_run(s, id).member.started = *u.live.member_turn;
  else hub_run(s, id).member.started.reset();

  // 10. Unread.
  here = hub_state_thread(s, id);
  const bool running_now = s.running.count(id) > 0;
  // Only a thread known before can have group news; for a new one old_group is 0 and its whole
  // history would look new.
  bool group_news = false;
  if (existed && group_count(here) > old_group) group_news = newest_has_sender(here);
  // was_running makes a turn that just ended count as unread even without new items. Nothing is
  // marked while the thread still runs, is on screen or is a member of another.
  if (!member && !watched && !running_now && (grew || group_news || was_running))
    s.unread.insert(id);

  // 11. Scheduled-task runs whose turns ended there.
  std::vector<std::pair<std::string, std::optional<std::string>>> task_ends;
  for (const auto& e : u.live.ended)
    if (s.task_runs.turns.count(e.turn_id)) task_ends.emplace_back(e.turn_id, e.error);

  // 12. Feed baseline.
  if (here) live_put_thread(device, *here);
  // 13. Budget.
  auto evicted = enforce_budget(s);
  // 14. Workspaces and saving.
  const auto ws_before = s.store.workspaces.size();
  ensure_device_workspaces(s.store, local_device_name());
  if (changed || s.store.workspaces.size() != ws_before) save_desktop_changes(s);
  // 16.
  for (auto& [turn, error] : task_ends) hub_turn_finished(s, ctx, turn, std::move(error));

  // 17. Events.
  if (workspaces_removed) {
    hub_emit(ctx, HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
    hub_touch(ctx);
  }
  // Sent only on the step from running to not running, so further updates of an idle thread do not
  // report it again.
  if (was_running && !running_now) hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TurnFinished));
  for (auto e : evicted) hub_emit(ctx, HubEvent::thread_changed(e));
  hub_emit(ctx, HubEvent::thread_changed(id));
  hub_touch(ctx);
}

// Opens a thread of another device; for a group, its members on the same device are brought in
// with it. A thread without a device is left alone. The requests go out after all the threads have
// been gone through and marked as loading.
void hub_load_thread(HubActor& hub, const HubCtx& ctx, std::uint64_t id) {
  auto& s = hub.state;
  const Thread* t = hub_state_thread(s, id);
  if (!t || !t->machine || t->machine->empty()) return;
  const std::string device = *t->machine;
  s.opened_thread = id;
  std::vector<std::uint64_t> ids{id};
  if (t->group)
    for (const auto& x : s.store.threads)
      if (x.machine == device && x.member_of == id) ids.push_back(x.id);
  std::vector<std::uint64_t> fetch, changed;
  for (auto h : ids) {
    if (hub_run_get(s, h, &ThreadRun::unloaded)) {
      ThreadRun& run = hub_run(s, h);
      const bool had_error = run.load_error.has_value();
      run.load_error.reset();
      const bool was_loading = !s.loading_remote.insert(h).second;
      fetch.push_back(h);
      // Opening a thread that is already loading requests it again, but emits no event unless a
      // load error was cleared.
      if (had_error || !was_loading) changed.push_back(h);
    } else if (const Thread* x = hub_state_thread(s, h); x && !x->items.empty()) {
      // A fresh stamp puts an opened transcript at the end of the eviction order.
      hub_run(s, h).remote_transcript = {++s.remote_transcript_counter,
                                         transcript_size_estimate(x->items)};
    }
  }
  for (auto h : fetch) live_request_fetch(device, h);
  for (auto h : changed) hub_emit(ctx, HubEvent::thread_changed(h));
  if (!changed.empty()) hub_touch(ctx);
}

}  // namespace mirvane::core
