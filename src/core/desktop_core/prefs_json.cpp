/*
 * Writes a Prefs as one JSON object in a single pass, sending each field through the codec that
 * its own type selects.
 */
#include "core/desktop_core/prefs_json.h"

#include "base/codec/codec.h"

namespace mirvane::core {

namespace codec = base::codec;

base::Result<codec::Value> prefs_to_json(const Prefs& p) {
  codec::ValueWriter w;
  auto put = [&w](std::string_view key, const auto& field) {
    w.key(key);
    // decltype(field) is a const reference here; decay reduces it to the plain type, so that the
    // Codec specialization for that type is found.
    codec::Codec<std::decay_t<decltype(field)>>::write(w, field);
  };
  w.begin_object();
  put("agent", p.agent);
  put("access", p.access);
  put("model", p.model);
  put("effort", p.effort);
  put("favorites", p.favorites);
  put("projects", p.projects);
  put("last_project", p.last_project);
  put("tab", p.tab);
  put("sidebar_tabs", p.sidebar_tabs);
  put("sidebar_layout", p.sidebar_layout);
  put("sidebar_usage", p.sidebar_usage);
  put("theme", p.theme);
  put("typography", p.typography);
  put("machine", p.machine);
  put("enabled_agents", p.enabled_agents);
  put("remote_enabled_agents", p.remote_enabled_agents);
  put("agent_args", p.agent_args);
  put("language", p.language);
  put("flat_project_threads", p.flat_project_threads);
  put("project_sort", p.project_sort);
  put("tabs", p.tabs);
  put("remote_dirs", p.remote_dirs);
  put("active_workspace", p.active_workspace);
  put("windows", p.windows);
  put("workspace_themes", p.workspace_themes);
  w.end_object();
  // No write above is checked on its own, so a failure in a field shows only here, before the
  // value is taken.
  if (w.error()) return base::Error(*w.error());
  return w.take();
}

}  // namespace mirvane::core
