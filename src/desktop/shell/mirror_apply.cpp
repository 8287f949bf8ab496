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
  // Of the last applied snapshot.
  bool local_idle = true;
};

base::Result<HubApplied> apply_reply(MirrorApply& m, std::string_view text) {
  std::unordered_set<uint64_t> before;
  for (const auto& t : m.mirror->state.store.threads) before.insert(t.id);
  MirrorUpdate u = apply_hub_snapshot_text(*m.mirror, text, MirrorLink{});
  for (const auto& notice : u.notices) base::diag(notice);
  if (u.outcome == MirrorUpdate::Outcome::Malformed ||
      u.outcome == MirrorUpdate::Outcome::EditsFailed)
    return base::Error(u.error.value_or("the snapshot did not apply"));
  if (u.outcome == MirrorUpdate::Outcome::Applied) {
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

ApplySnapshot mirror_apply(std::shared_ptr<HubMirror> mirror) {
  auto state = std::make_shared<MirrorApply>();
  state->mirror = std::move(mirror);
  return [state](std::string_view text) { return apply_reply(*state, text); };
}

}  // namespace mirvane::desktop
