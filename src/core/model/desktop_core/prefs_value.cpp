/*
 * Applies a JSON object to existing preferences by looking up each known key and decoding it into
 * its field, so unknown keys go unnoticed. The lookups form one chain that ends at the first
 * failure, and the rule about hidden sidebar tabs runs after it in either case.
 */
#include "core/model/desktop_core/prefs_value.h"

#include "base/codec/codec.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Reads the member `key`, when present, into `field`.
template <class T>
bool apply(const codec::Value& obj, std::string_view key, T& field, base::Error& err) {
  const codec::Value* v = obj.find(key);
  if (!v) return true;
  auto r = codec::from_value<T>(*v);
  if (!r.ok()) {
    err = std::move(r).error();
    return false;
  }
  // The field is replaced whole, and only after its value decoded. A nested object is not merged:
  // {"typography":{"size":12}} also resets the family to its default.
  field = std::move(r).value();
  return true;
}

}  // namespace

base::Status prefs_from_value(Prefs& p, const codec::Value& value) {
  if (!value.is_object())
    return base::make_error("invalid type: {}, expected struct Prefs", codec::describe(value));
  base::Error err;
  // && stops at the first failure, so this order, not that of the JSON text, decides which keys
  // are applied before an error.
  const bool ok =
      apply(value, "agent", p.agent, err) && apply(value, "access", p.access, err) &&
      apply(value, "model", p.model, err) && apply(value, "effort", p.effort, err) &&
      apply(value, "favorites", p.favorites, err) && apply(value, "projects", p.projects, err) &&
      apply(value, "last_project", p.last_project, err) && apply(value, "tab", p.tab, err) &&
      apply(value, "sidebar_tabs", p.sidebar_tabs, err) &&
      apply(value, "sidebar_layout", p.sidebar_layout, err) &&
      apply(value, "sidebar_usage", p.sidebar_usage, err) && apply(value, "theme", p.theme, err) &&
      apply(value, "typography", p.typography, err) && apply(value, "machine", p.machine, err) &&
      apply(value, "enabled_agents", p.enabled_agents, err) &&
      apply(value, "remote_enabled_agents", p.remote_enabled_agents, err) &&
      apply(value, "agent_args", p.agent_args, err) && apply(value, "language", p.language, err) &&
      apply(value, "flat_project_threads", p.flat_project_threads, err) &&
      apply(value, "project_sort", p.project_sort, err) && apply(value, "tabs", p.tabs, err) &&
      apply(value, "remote_dirs", p.remote_dirs, err) &&
      apply(value, "active_workspace", p.active_workspace, err) &&
      apply(value, "windows", p.windows, err) &&
      apply(value, "workspace_themes", p.workspace_themes, err);
  // Runs before the error is returned, because sidebar_tabs may have been applied before a later
  // key failed.
  auto& t = p.sidebar_tabs;
  if (!t.projects && !t.chats && !t.bots && !t.terminal) t.projects = true;
  if (!ok) return err;
  return base::ok_status();
}

}  // namespace mirvane::core
