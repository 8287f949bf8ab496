/*
 * Finds what the desktop changed by comparing two sets of JSON values, the baseline and the
 * current state. Preferences, workspaces and thread patches are first turned into JSON, then
 * compared member by member, and what differs is gathered into one object that the emptiness check
 * can read back. The comparison walks the current side, so a workspace or thread found only in the
 * baseline produces no edit.
 */
#include "desktop/service/desktop_edits.h"

#include "base/codec/codec.h"
#include "core/model/desktop_core/prefs_json.h"
#include "core/model/threads/thread_copies.h"

#include <algorithm>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// Allocated once and not freed, so references to it stay valid even while static objects are
// destroyed at exit.
const auto& kNull = *new codec::Value;

// The result refers into `v` or to kNull, so it must not be used after `v` is gone.
const codec::Value& member_or_null(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? *m : kNull;
}

// The members of `now` that `before` lacks or holds with another value.
codec::Value changed_members(const codec::Value& before, const codec::Value& now) {
  codec::Value out = codec::Value::object();
  if (!now.is_object()) return out;
  for (const auto& m : now.as_object()) {
    const codec::Value* old = before.is_object() ? before.find(m.key) : nullptr;
    if (!old || !json_same(*old, m.value)) out.set(m.key, m.value);
  }
  return out;
}

// Points into the thread's own items, and is null when there are none or the last one is of
// another kind.
const core::HandoffItem* last_handoff(const core::Thread& t) {
  if (t.items.empty()) return nullptr;
  return std::get_if<core::HandoffItem>(&t.items.back().body);
}

}  // namespace

bool json_same(const codec::Value& a, const codec::Value& b) {
  // Types are compared first, so the integer 1 and the floating point 1.0 count as different.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!json_same(x[i], y[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each member of `a` in `b` is enough; without this check {"a":1}
    // would match {"a":1,"b":null}.
    if (a.as_object().size() != b.as_object().size()) return false;
    for (const auto& m : a.as_object()) {
      const codec::Value* other = b.find(m.key);
      if (!other || !json_same(m.value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

EditValues edit_values_of(const core::Prefs& prefs, const std::vector<core::Workspace>& workspaces,
                          const std::vector<core::Thread>& threads) {
  EditValues v;
  v.prefs = core::prefs_to_json(prefs);
  for (const auto& w : workspaces)
    if (auto json = codec::to_value(w); json.ok()) v.workspaces[w.id] = std::move(json).value();
  for (const auto& t : threads)
    if (auto json = codec::to_value(core::thread_patch_of(t)); json.ok()) v.threads[t.id] = std::move(json).value();
  return v;
}

codec::Value compute_desktop_edits(const EditValues& baseline, const EditValues& current,
                                   const std::vector<core::Thread>& threads) {
  // A baseline that is not an object has nothing to compare with, so every current preference
  // counts as changed.
  codec::Value prefs = baseline.prefs.is_object() ? changed_members(baseline.prefs, current.prefs)
                                                  : changed_members(codec::Value(), current.prefs);

  codec::Value workspaces = codec::Value::object();
  for (const auto& [id, now] : current.workspaces) {
    auto it = baseline.workspaces.find(id);
    // A workspace the baseline lacks is compared with null, which makes all its members come out
    // as changed.
    const codec::Value& before = it != baseline.workspaces.end() ? it->second : kNull;
    codec::Value taken = changed_members(before, now);
    // The writer leaves empty collections out: one that went is now empty.
    if (before.is_object())
      for (const auto& m : before.as_object())
        if (!now.find(m.key)) taken.set(m.key, m.value.is_object() ? codec::Value::object() : codec::Value::array());
    // For example, a title changed from Home to Work and a project list that went give
    // {"title":"Work","projects":[]}; an unchanged workspace is not listed.
    if (!taken.as_object().empty()) workspaces.set(id, std::move(taken));
  }

  codec::Value patches = codec::Value::object();
  codec::Value new_threads = codec::Value::array();
  for (const auto& t : threads) {
    auto now = current.threads.find(t.id);
    if (now == current.threads.end()) continue;  // cannot be written: not compared
    auto before = baseline.threads.find(t.id);
    if (before == baseline.threads.end()) {
      // The whole thread is written here, not its patch; one that fails to write is skipped.
      if (auto whole = codec::to_value(t); whole.ok()) new_threads.push_back(std::move(whole).value());
      continue;
    }
    codec::Value taken = changed_members(before->second, now->second);
    // This check comes before the labels are added, so a hand-off at the end of an unchanged
    // thread does not create a patch by itself.
    if (taken.as_object().empty()) continue;
    if (const auto* h = last_handoff(t)) {
      taken.set("from_label", codec::Value(h->from_label));
      taken.set("to_label", codec::Value(h->to_label));
    }
    // JSON keys are text, so thread 7 goes under "7".
    patches.set(std::to_string(t.id), std::move(taken));
  }

  codec::Value edits = codec::Value::object();
  edits.set("prefs", std::move(prefs));
  edits.set("workspaces", std::move(workspaces));
  edits.set("threads", std::move(patches));
  edits.set("new_threads", std::move(new_threads));
  return edits;
}

// A member that is missing or of the wrong type counts as empty, so null is an empty set of edits
// too.
bool desktop_edits_empty(const codec::Value& edits) {
  for (const char* key : {"prefs", "workspaces", "threads"}) {
    const codec::Value& m = member_or_null(edits, key);
    if (m.is_object() && !m.as_object().empty()) return false;
  }
  const codec::Value& list = member_or_null(edits, "new_threads");
  return !list.is_array() || list.as_array().empty();
}

}  // namespace mirvane::desktop
