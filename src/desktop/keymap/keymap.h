// The desktop's key map: the shortcut table with the user's overrides (one
// key text per shortcut, kept in the app database setting `keybindings` as
// a JSON object of row id to key text), the keys in force, conflicts, and
// the binding list the key dispatcher installs. Plain C++; the desktop's
// dispatcher turns `bindings()` into key handling and rebuilds on change.
#pragma once

#include "base/result.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct KeyBinding {
  std::string id;
  std::string keys;
  std::string action;
  // Empty: wherever the focus is.
  std::string context;
};

class Keymap {
 public:
  // Writes the overrides' JSON; its error is reported once per failed save.
  using Saver = std::function<base::Status(const std::string& json)>;

  // `stored` is the setting's text, if any. Overrides for unknown rows or
  // with a text that does not parse are dropped (not written back until the
  // next save); a text that is not an object of strings gives none.
  explicit Keymap(std::optional<std::string_view> stored, Saver save = {});

  // The override alone when there is one, else the defaults in this
  // platform's form; empty for an unknown id.
  std::vector<std::string> effective_keys(std::string_view id) const;
  bool has_key_override(std::string_view id) const;
  const std::map<std::string, std::string, std::less<>>& overrides() const { return overrides_; }

  // Sets (or with none removes) a row's override, then saves and announces
  // the change. Recording a row's only default removes its override. A
  // failed save keeps the change for this run, writes one diagnostic line
  // and is returned.
  base::Status set_key_override(std::string_view id, std::optional<std::string> keys);
  base::Status reset_key_overrides();

  // Row id → label of the first other row that shares one of its keys in
  // the same context.
  std::map<std::string, std::string, std::less<>> find_key_conflicts() const;

  // Every row's keys in table order, each with its action and context.
  std::vector<KeyBinding> bindings() const;

  // The setting's JSON text of the overrides.
  std::string overrides_json() const;

  // Runs after every change, once the change is saved (or failed to save).
  void set_on_change(std::function<void()> f) { on_change_ = std::move(f); }

 private:
  base::Status save_and_announce();

  std::map<std::string, std::string, std::less<>> overrides_;
  Saver save_;
  std::function<void()> on_change_;
};

}  // namespace mirvane::desktop
