/*
 * Keeps the user's overrides in a map by row id and answers every question about keys from that
 * map laid over the shortcut table. Loading fills the map, and each change edits it, saves the
 * whole map as JSON and then calls the listener. Conflicts and bindings are worked out afresh from
 * the keys in force on each call, so nothing derived has to be kept in step.
 */
#include "desktop/keymap/keymap.h"

#include "base/codec/parse.h"
#include "base/codec/value.h"
#include "base/codec/writer.h"
#include "base/diag.h"
#include "desktop/keymap/key_text.h"
#include "desktop/keymap/shortcuts.h"

#include <utility>

namespace mirvane::desktop {

namespace codec = base::codec;

Keymap::Keymap(std::optional<std::string_view> stored, Saver save) : save_(std::move(save)) {
  if (!stored) return;
  auto value = codec::parse(*stored);
  if (!value.ok() || !value->is_object()) return;
  // Members are gathered here first, so a value that is not a string returns before any override
  // is taken over.
  std::map<std::string, std::string, std::less<>> read;
  for (const auto& member : value->as_object()) {
    if (!member.value.is_string()) return;
    read[member.key] = member.value.as_string();
  }
  for (auto& [id, keys] : read)
    if (shortcut_by_id(id) && parse_keystroke_text(keys)) overrides_.emplace(id, std::move(keys));
}

std::vector<std::string> Keymap::effective_keys(std::string_view id) const {
  const ShortcutDef* row = shortcut_by_id(id);
  if (!row) return {};
  // An override replaces all of the row's defaults. It stays in the map as recorded and is
  // rewritten only on the way out.
  if (auto it = overrides_.find(id); it != overrides_.end()) return {platform_recorded_key(it->second)};
  std::vector<std::string> keys;
  for (auto k : row->default_keys) keys.push_back(platform_default_key(row->id, k));
  return keys;
}

bool Keymap::has_key_override(std::string_view id) const { return overrides_.contains(id); }

base::Status Keymap::set_key_override(std::string_view id, std::optional<std::string> keys) {
  const ShortcutDef* row = shortcut_by_id(id);
  if (!keys) {
    if (auto it = overrides_.find(id); it != overrides_.end()) overrides_.erase(it);
  } else if (row && row->default_keys.size() == 1 &&
             *keys == platform_default_key(row->id, row->default_keys[0])) {
    if (auto it = overrides_.find(id); it != overrides_.end()) overrides_.erase(it);
  } else {
    overrides_[std::string(id)] = std::move(*keys);
  }
  return save_and_announce();
}

base::Status Keymap::reset_key_overrides() {
  overrides_.clear();
  return save_and_announce();
}

base::Status Keymap::save_and_announce() {
  base::Status saved = base::ok_status();
  if (save_) {
    saved = save_(overrides_json());
    if (!saved.ok()) base::diag("saving keyboard shortcuts: " + saved.error().full());
  }
  // The listener runs even after a failed save, since the map in memory has changed either way.
  if (on_change_) on_change_();
  return saved;
}

std::map<std::string, std::string, std::less<>> Keymap::find_key_conflicts() const {
  // (key, context) → the rows that have it, in table order.
  std::map<std::pair<std::string, std::string>, std::vector<const ShortcutDef*>> groups;
  for (const auto& row : shortcuts())
    for (auto& key : effective_keys(row.id)) {
      auto& members = groups[{key, std::string(row.context)}];
      // A row's keys are visited together, so if it is already in the group it is the last member;
      // a key listed twice in one row is then no conflict.
      if (members.empty() || members.back() != &row) members.push_back(&row);
    }
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    for (const ShortcutDef* row : members) {
      // With members A, B and C, A names B while B and C name A.
      const ShortcutDef* other = members[0] == row ? members[1] : members[0];
      // A row in several conflicts keeps the first label inserted, which comes from the lowest key
      // text in map order.
      out.emplace(std::string(row->id), std::string(other->label));
    }
  }
  return out;
}

std::vector<KeyBinding> Keymap::bindings() const {
  std::vector<KeyBinding> out;
  for (const auto& row : shortcuts())
    for (auto& key : effective_keys(row.id))
      out.push_back({std::string(row.id), std::move(key), std::string(row.action), std::string(row.context)});
  return out;
}

std::string Keymap::overrides_json() const {
  codec::Value v = codec::Value::object();
  for (const auto& [id, keys] : overrides_) v.set(id, codec::Value(keys));
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

}  // namespace mirvane::desktop
