#include "desktop/shell/mirror_apply.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "core/model/threads/labels.h"
#include "desktop/mirror/apply_snapshot.h"
#include "desktop/service/service_compat.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mirvane::desktop {

namespace {

struct MirrorApply {
  std::shared_ptr<HubMirror> mirror;
  std::shared_ptr<ActLane> lane;
  MirrorLink link;
  // Of the last applied snapshot.
  bool local_idle = true;
  // The `Read` and `LoadThread` of the snapshot being applied: sent once
  // it is the lane's baseline, which the lane needs before any action.
  std::vector<core::Action> held;
};

// {"Read": id} and {"LoadThread": id}, the two actions the mirror sends.
base::codec::Value thread_action(const core::Action& a) {
  base::codec::Value v = base::codec::Value::object();
  v.set(std::string(core::Action::kind_name(a.kind)), base::codec::Value(a.thread));
  return v;
}

MirrorLink link_of(MirrorApply& m) {
  MirrorLink link;
  if (!m.lane) return link;
  std::weak_ptr<ActLane> weak = m.lane;
  link.last_act = [weak]() -> std::optional<LastAct> {
    auto l = weak.lock();
    if (!l) return std::nullopt;
    return l->last_act();
  };
  link.acts_pending = [weak] {
    auto l = weak.lock();
    return l && l->busy();
  };
  link.unagreed_prefs = [weak] {
    auto l = weak.lock();
    return l ? l->unagreed_prefs() : base::codec::Value();
  };
  link.send_edits = [weak] {
    if (auto l = weak.lock()) l->capture_edits();
    return base::ok_status();
  };
  // The link lives in `m`.
  link.act = [held = &m.held](const core::Action& a) { held->push_back(a); };
  return link;
}

// Sends the held actions. Their replies are not looked at; an undelivered
// load is recorded.
void send_held(MirrorApply& m) {
  std::vector<core::Action> held = std::exchange(m.held, {});
  if (!m.lane) return;
  std::weak_ptr<HubMirror> weak_mirror = m.mirror;
  for (const auto& a : held) {
    const bool load = a.kind == core::Action::Kind::LoadThread;
    const uint64_t id = a.thread;
    m.lane->act(thread_action(a), [weak_mirror, load, id](base::Result<base::codec::Value> r) {
      if (r.ok() || !load) return;
      if (auto mirror = weak_mirror.lock()) record_undelivered_load(*mirror, id, r.error());
    });
  }
}

base::Result<HubApplied> apply_reply(MirrorApply& m, std::string_view text) {
  std::unordered_set<uint64_t> before;
  for (const auto& t : m.mirror->state.store.threads) before.insert(t.id);
  // Read once: the mirror takes the value, the idle check reads it first.
  auto read = read_snapshot_reply(text);
  if (!read.ok()) return base::Error(read.error().full());
  std::optional<LocalIdle> idle;
  if (!read->value.is_null()) idle = snapshot_local_idle(read->value);
  MirrorUpdate u = apply_hub_snapshot_value(*m.mirror, std::move(read->value), m.link, std::move(read->items));
  for (const auto& notice : u.notices) base::diag(notice);
  if (u.outcome == MirrorUpdate::Outcome::Malformed ||
      u.outcome == MirrorUpdate::Outcome::EditsFailed)
    return base::Error(u.error.value_or("the snapshot did not apply"));
  if (u.outcome == MirrorUpdate::Outcome::Applied) {
    if (m.lane) {
      const auto& store = m.mirror->state.store;
      // A thread made here that the service does not hold yet stays new to
      // the lane: its next call still carries it.
      EditValues baseline = edit_values_of(store.prefs, store.workspaces, store.threads);
      for (uint64_t id : m.mirror->made_here) baseline.threads.erase(id);
      m.lane->set_baseline(std::move(baseline));
    }
    if (idle) m.local_idle = *idle != LocalIdle::busy;
  }
  send_held(m);
  HubApplied out;
  out.instance = m.mirror->instance;
  out.revision = m.mirror->revision;
  out.local_idle = m.local_idle;
  for (const auto& t : m.mirror->state.store.threads) {
    out.threads.push_back({t.id, core::display_thread_title(t.title)});
    before.erase(t.id);
  }
  out.removed.assign(before.begin(), before.end());
  std::sort(out.removed.begin(), out.removed.end());
  out.withheld = mirror_withheld_threads(m.mirror->state);
  out.workspaces_changed = std::any_of(u.events.begin(), u.events.end(), [](const core::HubEvent& e) {
    return e.kind == core::HubEvent::Kind::WorkspacesChanged;
  });
  return out;
}

}  // namespace

void record_undelivered_load(HubMirror& m, uint64_t id, const base::Error& error) {
  auto& s = m.state;
  s.loading_remote.erase(id);
  for (const auto& t : s.store.threads)
    if (t.member_of == id) s.loading_remote.erase(t.id);
  s.load_errors[id] = error.full();
}

MirrorDiff mirror_diff(std::shared_ptr<HubMirror> mirror) {
  return [mirror](const EditValues& baseline) {
    const auto& store = mirror->state.store;
    return mirror_edits(baseline, store.prefs, store.workspaces, store.threads);
  };
}

ApplySnapshot mirror_apply(std::shared_ptr<HubMirror> mirror, std::shared_ptr<ActLane> lane) {
  auto state = std::make_shared<MirrorApply>();
  state->mirror = std::move(mirror);
  state->lane = std::move(lane);
  state->link = link_of(*state);
  return [state](std::string_view text) { return apply_reply(*state, text); };
}

}  // namespace mirvane::desktop
