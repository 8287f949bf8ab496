#include "desktop/mirror/apply_snapshot.h"

#include "base/diag.h"
#include "core/links/agents/agent_copies.h"
#include "core/model/desktop_core/prefs_value.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/held_items.h"
#include "desktop/mirror/reply_items.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace mirvane::desktop {

namespace codec = base::codec;
using core::HubEvent;
using core::Snapshot;
using core::Thread;

namespace {

bool after_last_act(const MirrorLink& link, const Snapshot& s) {
  if (!link.last_act) return true;
  auto last = link.last_act();
  return !last || last->instance != s.instance || last->revision <= s.revision;
}

// How many items the mirror has of the thread, held ones included.
size_t item_count(const MirrorState& state, const Thread& t) {
  auto held = state.held.find(t.id);
  return t.items.size() + (held == state.held.end() ? 0 : held->second.count);
}

// Every left-out prefix fits a thread the mirror holds. A prefix shorter
// than what is held of a thread (an earlier item changed) needs the held
// items decoded first: one that does not read does not fit.
bool prefixes_fit(MirrorState& state, const Snapshot& s) {
  for (const auto& [id, count] : s.prefixes) {
    const Thread* t = mirror_thread(state, id);
    if (!t || item_count(state, *t) < count) return false;
    auto held = state.held.find(id);
    if (held != state.held.end() && count < held->second.count && !mirror_decode_held(state, id)) return false;
  }
  return true;
}

// Whether a thread that comes whole may keep its leading items held: not
// while a window shows it, and never for bots and group chats, whose views
// read their members' items by position.
bool may_hold(const MirrorState& state, const Thread& t) {
  if (t.bot || t.group || t.member_of) return false;
  return std::none_of(state.watchers.begin(), state.watchers.end(),
                      [&](const ShownThread& w) { return w.watching && w.thread == t.id; });
}

// Reads the cut item texts into the snapshot's threads, before anything
// changes: what a whole thread holds back goes to `held`.
base::Status read_item_texts(const MirrorState& state, Snapshot& s, ItemTexts texts,
                             std::unordered_map<uint64_t, HeldItems>& held) {
  if (texts.empty()) return base::ok_status();
  if (texts.size() != s.threads.size()) return base::Error("the cut transcripts do not match the threads");
  for (size_t i = 0; i < texts.size(); ++i) {
    Thread& t = s.threads[i];
    if (!s.prefixes.count(t.id) && !s.withheld.count(t.id) && may_hold(state, t)) {
      auto h = hold_leading_items(std::move(texts[i]), t.items);
      if (!h.ok()) return std::move(h).error();
      if (h->count > 0) held.insert_or_assign(t.id, std::move(h).value());
      continue;
    }
    auto items = decode_items(texts[i]);
    if (!items.ok()) return std::move(items).error();
    t.items = std::move(items).value();
  }
  return base::ok_status();
}

// Rebuilds the mirror's thread list from `order`; returns the ids of the
// threads that are gone. A thread made here that the snapshot lacks stays
// in front while the edits that carry it may still be on their way: the
// snapshot can predate them. Once nothing is on its way, every snapshot
// that counts postdates them, and one without the thread means it is gone.
std::vector<uint64_t> merge_threads(HubMirror& m, Snapshot& s, const MirrorLink& link,
                                    std::unordered_map<uint64_t, HeldItems> fresh) {
  auto& state = m.state;
  auto& list = state.store.threads;
  const bool in_flight = link.acts_pending && link.acts_pending();
  std::vector<Thread> kept;
  std::unordered_set<uint64_t> listed(s.order.begin(), s.order.end());
  for (auto it = m.made_here.begin(); it != m.made_here.end();) {
    if (listed.count(*it) || !in_flight) {
      it = m.made_here.erase(it);
      continue;
    }
    ++it;
  }
  for (auto& t : list)
    if (m.made_here.count(t.id)) kept.push_back(std::move(t));
  std::erase_if(list, [&](const Thread& t) { return m.made_here.count(t.id) > 0; });
  std::unordered_map<uint64_t, Thread> held;
  held.reserve(list.size() + s.threads.size());
  for (auto& t : list) held.insert_or_assign(t.id, std::move(t));
  list.clear();
  for (auto& t : s.threads) {
    auto p = s.prefixes.find(t.id);
    if (p != s.prefixes.end()) {
      // The check before the merge guarantees the earlier record, and that
      // the prefix takes in what is held of it.
      auto lead_held = state.held.find(t.id);
      const size_t lead = lead_held == state.held.end() ? 0 : lead_held->second.count;
      auto& items = held.at(t.id).items;
      items.resize(p->second - lead);
      items.insert(items.end(), std::make_move_iterator(t.items.begin()),
                   std::make_move_iterator(t.items.end()));
      t.items = std::move(items);
    } else if (auto w = s.withheld.find(t.id); w != s.withheld.end()) {
      // Its items are its last ones; the rest stays with the service.
      HeldItems withheld;
      withheld.count = w->second;
      if (withheld.count > 0) state.held.insert_or_assign(t.id, std::move(withheld));
      else state.held.erase(t.id);
    } else if (auto h = fresh.find(t.id); h != fresh.end()) {
      state.held.insert_or_assign(t.id, std::move(h->second));
    } else {
      state.held.erase(t.id);
    }
    const uint64_t id = t.id;
    held.insert_or_assign(id, std::move(t));
  }
  list = std::move(kept);
  list.reserve(list.size() + s.order.size());
  for (uint64_t id : s.order) {
    auto it = held.find(id);
    if (it == held.end()) continue;
    list.push_back(std::move(it->second));
    held.erase(it);
  }
  std::vector<uint64_t> gone;
  gone.reserve(held.size());
  for (const auto& [id, t] : held) {
    gone.push_back(id);
    state.held.erase(id);
  }
  return gone;
}

// Lays the service's preferences over the mirror's one key at a time: a
// key that does not fit keeps the mirror's value and the rest still apply.
// A reply without them (null: unchanged since the reply that carried them
// last) leaves the mirror's as they are. Returns the distinct error texts.
std::vector<std::string> apply_prefs(core::Prefs& prefs, const codec::Value& value) {
  std::vector<std::string> errors;
  if (!value.is_object()) return errors;
  // All at once when every key fits (each snapshot carries them all); a
  // key that does not fit leaves its member as it was, so the keys are then
  // gone through one at a time for the rest and the errors.
  if (core::prefs_from_value(prefs, value).ok()) return errors;
  for (const auto& m : value.as_object()) {
    codec::Value one = codec::Value::object();
    one.set(m.key, m.value);
    auto r = core::prefs_from_value(prefs, one);
    if (r.ok()) continue;
    std::string text = r.error().message();
    if (std::find(errors.begin(), errors.end(), text) == errors.end())
      errors.push_back(std::move(text));
  }
  return errors;
}

// The threads that windows show: their unread marks go, and transcripts of
// other devices (and of a group's members) that are not loaded are asked
// for.
void shown_threads(HubMirror& m, const MirrorLink& link) {
  auto& s = m.state;
  std::vector<uint64_t> shown;
  for (const auto& w : s.watchers)
    if (w.watching && std::find(shown.begin(), shown.end(), w.thread) == shown.end())
      shown.push_back(w.thread);
  auto needs_load = [&](uint64_t id) {
    return m.unloaded_remote.count(id) && !s.loading_remote.count(id) && !s.load_errors.count(id);
  };
  for (uint64_t id : shown) {
    if (s.unread.erase(id) && link.act) {
      core::Action read;
      read.kind = core::Action::Kind::Read;
      read.thread = id;
      link.act(read);
    }
    std::vector<uint64_t> members;
    const Thread* t = mirror_thread(s, id);
    if (t && t->group) {
      for (const auto& other : s.store.threads)
        if (other.member_of == id && needs_load(other.id)) members.push_back(other.id);
    }
    bool load = !members.empty();
    if (needs_load(id)) {
      s.loading_remote.insert(id);
      load = true;
    }
    if (!load) continue;
    for (uint64_t member : members) s.loading_remote.insert(member);
    if (link.act) {
      core::Action a;
      a.kind = core::Action::Kind::LoadThread;
      a.thread = id;
      link.act(a);
    }
  }
}

void notice(MirrorUpdate& u, std::string text) {
  base::diag(text);
  u.notices.push_back(std::move(text));
}

}  // namespace

MirrorUpdate apply_hub_snapshot(HubMirror& m, Snapshot snap, const MirrorLink& link, ItemTexts texts) {
  MirrorUpdate u;
  if (!after_last_act(link, snap)) return u;
  // A reply of the revision the mirror has is news only when it brings
  // whole a thread whose items were withheld (asked for while nothing
  // changed).
  const bool fills_withheld = std::any_of(snap.threads.begin(), snap.threads.end(), [&](const Thread& t) {
    return !snap.prefixes.count(t.id) && !snap.withheld.count(t.id) && mirror_items_withheld(m.state, t.id);
  });
  if (snap.instance == m.instance && (snap.revision < m.revision || (snap.revision == m.revision && !fills_withheld)))
    return u;
  const uint64_t revision_before = m.revision;
  auto& s = m.state;

  std::unordered_map<uint64_t, HeldItems> fresh;
  if (auto read = read_item_texts(s, snap, std::move(texts), fresh); !read.ok()) {
    u.outcome = MirrorUpdate::Outcome::Malformed;
    u.error = read.error().full();
    return u;
  }

  // While edits or actions of this desktop are on their way, the snapshot
  // may predate them: the preference values they carry stay shown, and the
  // edits sent below make the service hold them. (Taking the snapshot's
  // older values would let the next change here build on them and undo
  // what was saved.)
  codec::Value own_prefs;
  if (revision_before != 0 && link.unagreed_prefs && link.acts_pending && link.acts_pending())
    own_prefs = link.unagreed_prefs();

  if (revision_before != 0 && link.send_edits) {
    auto sent = link.send_edits();
    if (!sent.ok()) {
      u.outcome = MirrorUpdate::Outcome::EditsFailed;
      notice(u, "saving desktop edits: " + sent.error().full());
      return u;
    }
    // The flush may itself have been an act the snapshot predates.
    if (!after_last_act(link, snap)) return u;
  }

  if (!prefixes_fit(s, snap)) {
    m.revision = 0;
    u.outcome = MirrorUpdate::Outcome::PrefixMismatch;
    return u;
  }

  std::vector<uint64_t> gone = merge_threads(m, snap, link, std::move(fresh));
  u.events = std::move(snap.events);
  if (snap.reset && revision_before != 0) {
    for (uint64_t id : gone) u.events.push_back(HubEvent::thread_removed(id));
    u.events.push_back(HubEvent::unit(HubEvent::Kind::WorkspacesChanged));
    u.events.push_back(HubEvent::unit(HubEvent::Kind::TasksChanged));
    for (const auto& a : snap.agents)
      u.events.push_back({HubEvent::Kind::AgentsDetected, 0, a.device});
  }

  for (auto& text : apply_prefs(s.store.prefs, snap.prefs))
    notice(u, "incompatible service preferences: " + text);
  // The mirror's own values came from these preferences: they fit.
  (void)apply_prefs(s.store.prefs, own_prefs);

  s.store.workspaces = std::move(snap.workspaces);
  s.store.tasks = std::move(snap.tasks);
  s.store.bots = std::move(snap.bots);
  s.store.groups = std::move(snap.groups);
  core::project_names_refresh(s.store.workspaces);

  s.running = std::move(snap.running);
  s.member_turns = std::move(snap.member_turns);
  s.peer_exchanges = std::move(snap.active_peer_exchanges);
  s.group_queued = std::move(snap.group_queued);
  m.cloud_running = std::move(snap.cloud_running);
  s.pending = std::move(snap.pending);
  s.notes = std::move(snap.notes);
  s.unread = std::move(snap.unread);
  m.unloaded_remote = std::move(snap.unloaded_remote);
  s.loading_remote = std::move(snap.loading_remote);
  s.load_errors = std::move(snap.load_errors);

  shown_threads(m, link);

  m.steer = std::move(snap.steer);
  s.background = std::move(snap.background);
  s.seen_at = std::move(snap.seen_at);

  m.service_name = std::move(snap.name);
  s.hosts = std::move(snap.hosts);
  s.agents.clear();
  for (auto& a : snap.agents) s.agents.insert_or_assign(std::move(a.device), std::move(a.agents));

  m.reach = std::move(snap.reach);
  m.bots_unsupported = std::move(snap.bots_unsupported);

  m.instance = std::move(snap.instance);
  m.revision = snap.revision;
  // Agents found again here may come with copies the service has just
  // recorded: the views' next look-up reads the copies file afresh.
  if (std::any_of(u.events.begin(), u.events.end(), [](const HubEvent& e) {
        return e.kind == HubEvent::Kind::AgentsDetected && !e.device;
      }))
    core::forget_agent_copies();
  u.outcome = MirrorUpdate::Outcome::Applied;
  u.notify = true;
  return u;
}

base::Result<ReadReply> read_snapshot_reply(std::string_view reply) {
  std::optional<CutReply> cut = cut_thread_items(reply);
  auto parsed = codec::parse(cut ? std::string_view(cut->rest) : reply, codec::Keys::keep_repeated);
  if (!parsed) return std::move(parsed).error();
  return ReadReply{std::move(*parsed), cut ? std::move(cut->items) : ItemTexts{}};
}

MirrorUpdate apply_hub_snapshot_text(HubMirror& m, std::string_view reply, const MirrorLink& link) {
  auto read = read_snapshot_reply(reply);
  if (!read.ok()) {
    MirrorUpdate u;
    u.outcome = MirrorUpdate::Outcome::Malformed;
    u.error = read.error().full();
    return u;
  }
  return apply_hub_snapshot_value(m, std::move(read->value), link, std::move(read->items));
}

MirrorUpdate apply_hub_snapshot_value(HubMirror& m, codec::Value reply, const MirrorLink& link, ItemTexts texts) {
  MirrorUpdate u;
  if (reply.is_null()) return u;
  auto snap = Snapshot::deserialize(std::move(reply));
  if (!snap.ok()) {
    u.outcome = MirrorUpdate::Outcome::Malformed;
    u.error = snap.error().full();
    return u;
  }
  return apply_hub_snapshot(m, std::move(snap).value(), link, std::move(texts));
}

}  // namespace mirvane::desktop
