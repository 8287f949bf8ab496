#include "core/hub/desktop/desktop_save.h"

#include "base/codec/codec.h"
#include "core/model/db/settings_keys.h"
#include "core/model/desktop_core/prefs_value.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/thread_control.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_copies.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

codec::Value merge_members(codec::Value current, const codec::Value& edit) {
  if (!current.is_object()) current = codec::Value::object();
  for (const auto& m : edit.as_object()) current.set(m.key, m.value);
  return current;
}

namespace {

struct AcceptedPatch {
  uint64_t thread;
  codec::Value patch;
};

// Step 1: a new thread is a repeat (same id, same creation key), new, or
// refused.
std::optional<std::string> check_new_threads(const HubState& s, const Edits& e) {
  for (const auto& t : e.new_threads) {
    if (const Thread* held = hub_state_thread(s, t.id)) {
      if (!held->creation_key || !t.creation_key || *held->creation_key != *t.creation_key)
        return fmt::format("thread ID {} is in use", t.id);
      continue;
    }
    if (t.bot || t.group || t.member_of) return std::string("the service owns bot and group chats");
  }
  return std::nullopt;
}

// Step 3: the hub's workspaces with the edits laid over them.
base::Result<std::vector<Workspace>> edited_workspaces(const HubState& s, const Edits& e) {
  std::vector<Workspace> copy = s.store.workspaces;
  for (const auto& [id, value] : e.workspaces) {
    auto it = std::find_if(copy.begin(), copy.end(), [&](const Workspace& w) { return w.id == id; });
    if (it != copy.end()) {
      MIRVANE_TRY(current, codec::to_value(*it));
      if (!value.is_object()) return base::Error("invalid workspace");
      MIRVANE_TRY(merged, Workspace::read_json_value(merge_members(std::move(current), value)));
      *it = std::move(merged);
      continue;
    }
    if (!value.is_object() || !value.find("id")) continue;
    MIRVANE_TRY(added, Workspace::read_json_value(value));
    if (added.id != id) return base::Error("workspace ID mismatch");
    copy.push_back(std::move(added));
  }
  return copy;
}

// Step 4: each patch of a thread the hub holds, merged over its current
// patch and read as one.
base::Result<std::vector<AcceptedPatch>> accepted_patches(const HubState& s, const Edits& e) {
  std::vector<AcceptedPatch> out;
  for (const auto& [id, value] : e.threads) {
    const Thread* t = hub_state_thread(s, id);
    if (!t) continue;
    MIRVANE_TRY(current, codec::to_value(thread_patch_of(*t)));
    if (!value.is_object()) return base::Error("invalid thread");
    codec::Value merged = merge_members(std::move(current), value);
    MIRVANE_TRY(read, codec::from_value<Patch>(merged));
    (void)read;
    out.push_back({id, std::move(merged)});
  }
  return out;
}

}  // namespace

std::optional<std::string> apply_save_edits(HubState& s, const HubCtx& ctx, const Edits& e) {
  // Checks: nothing has changed yet.
  if (auto refused = check_new_threads(s, e)) return refused;
  {
    Prefs trial = prefs_defaults();
    if (auto r = prefs_from_value(trial, e.prefs); !r.ok()) return r.error().full();
  }
  auto workspaces = edited_workspaces(s, e);
  if (!workspaces.ok()) return workspaces.error().full();
  auto patches = accepted_patches(s, e);
  if (!patches.ok()) return patches.error().full();

  // Changes.
  if (auto r = prefs_from_value(s.store.prefs, e.prefs); !r.ok()) return r.error().full();
  s.store.workspaces = std::move(workspaces).value();
  for (const auto& t : e.new_threads) {
    if (hub_state_thread(s, t.id)) continue;
    hub_emit(ctx, HubEvent::thread_changed(t.id));
    s.store.threads.insert(s.store.threads.begin(), t);
  }
  for (const auto& p : *patches)
    if (auto error = patch_thread(s, ctx, p.thread, p.patch)) {
      // What came before the failing patch stays: it is stored and
      // announced like any other change, so no one is left with a view
      // the store does not hold.
      save_desktop_changes(s);
      hub_touch(ctx);
      return error;
    }
  if (e.prefs.is_object() && e.prefs.find("enabled_agents")) hub_bots_fix_agents(s, ctx);
  save_desktop_changes(s);
  if (e.prefs.is_object() && e.prefs.find("language")) {
    std::uint8_t lang = i18n_language_from_setting(s.store.prefs.language);
    if (lang == 255) lang = i18n_system_language();
    i18n_set_language(lang);
  }
  return std::nullopt;
}

}  // namespace mirvane::core
