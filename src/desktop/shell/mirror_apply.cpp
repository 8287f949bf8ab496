#include "desktop/shell/mirror_apply.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "core/threads/labels.h"
#include "desktop/mirror/apply_snapshot.h"
#include "desktop/service/service_compat.h"

#include <algorithm>
#include <unordered_set>

namespace mirvane::desktop {

namespace {

struct MirrorApply {
  std::shared_ptr<HubMirror> mirror;
  std::shared_ptr<ActLane> lane;
  MirrorLink link;
  // Of the last applied snapshot.
  bool local_idle = true;
};

// {"Read": id} and {"LoadThread": id}, the two actions the mirror sends.
base::codec::Value thread_action(const core::Action& a) {
  base::codec::Value v = base::codec::Value::object();
  v.set(std::string(core::Action::kind_name(a.kind)), base::codec::Value(a.thread));
  return v;
}

MirrorLink link_of(const std::shared_ptr<ActLane>& lane) {
  MirrorLink link;
  if (!lane) return link;
  std::weak_ptr<ActLane> weak = lane;
  link.last_act = [weak]() -> std::optional<LastAct> {
    auto l = weak.lock();
    if (!l) return std::nullopt;
    return l->last_act();
  };
  link.send_edits = [weak] {
    if (auto l = weak.lock()) l->capture_edits();
    return base::ok_status();
  };
  // Replies and failures of these two are not looked at.
  link.act = [weak](const core::Action& a) {
    if (auto l = weak.lock()) l->act(thread_action(a), [](base::Result<base::codec::Value>) {});
  };
  return link;
}

base::Result<HubApplied> apply_reply(MirrorApply& m, std::string_view text) {
  std::unordered_set<uint64_t> before;
  for (const auto& t : m.mirror->state.store.threads) before.insert(t.id);
  MirrorUpdate u = apply_hub_snapshot_text(*m.mirror, text, m.link);
  for (const auto& notice : u.notices) base::diag(notice);
  if (u.outcome == MirrorUpdate::Outcome::Malformed ||
      u.outcome == MirrorUpdate::Outcome::EditsFailed)
    return base::Error(u.error.value_or("the snapshot did not apply"));
  if (u.outcome == MirrorUpdate::Outcome::Applied) {
    if (m.lane) {
      const auto& store = m.mirror->state.store;
      m.lane->set_baseline(edit_values_of(store.prefs, store.workspaces, store.threads));
    }
    auto value = base::codec::parse_value(text);
    if (value.ok()) m.local_idle = snapshot_local_idle(value.value()) != LocalIdle::busy;
  }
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
  return out;
}

}  // namespace

MirrorDiff mirror_diff(std::shared_ptr<HubMirror> mirror) {
  return [mirror](const EditValues& baseline) {
    const auto& store = mirror->state.store;
    return mirror_edits(baseline, store.prefs, store.workspaces, store.threads);
  };
}

ApplySnapshot mirror_apply(std::shared_ptr<HubMirror> mirror, std::shared_ptr<ActLane> lane) {
  auto state = std::make_shared<MirrorApply>();
  state->mirror = std::move(mirror);
  state->link = link_of(lane);
  state->lane = std::move(lane);
  return [state](std::string_view text) { return apply_reply(*state, text); };
}

}  // namespace mirvane::desktop
