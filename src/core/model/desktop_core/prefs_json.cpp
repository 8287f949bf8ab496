/*
 * Turns the preferences into one JSON object in two steps: a copy is first rid of folder paths
 * that are not UTF-8, then each field is converted on its own and set under its key. The caller's
 * preferences are never changed. The cleaning step can also be used alone, with or without a list
 * of what was dropped.
 */
#include "core/model/desktop_core/prefs_json.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/utf8.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

bool is_text(const std::filesystem::path& p) { return base::is_valid_utf8(p.native()); }

template <class T>
codec::Value value_of(const T& v) {
  // A field that fails to convert becomes null as a whole, while the other fields are still
  // written.
  auto r = codec::to_value(v);
  return r.ok() ? std::move(r).value() : codec::Value();
}

}  // namespace

Prefs prefs_with_text_paths(const Prefs& prefs, std::vector<std::pair<std::string, std::string>>* left_out) {
  Prefs p = prefs;
  // Must run before the path is erased or reset, because it copies the bytes from it.
  auto note = [&](const char* key, const std::filesystem::path& path) {
    if (left_out) left_out->emplace_back(key, path.native());
  };
  std::erase_if(p.projects, [&](const std::filesystem::path& x) {
    if (is_text(x)) return false;
    note("projects", x);
    return true;
  });
  if (p.last_project && !is_text(*p.last_project)) {
    note("last_project", *p.last_project);
    p.last_project.reset();
  }
  // Only the project is unset; the tab set keeps its place, its threads and its active tab.
  for (auto& t : p.tabs)
    if (t.project && !is_text(*t.project)) {
      note("tabs", *t.project);
      t.project.reset();
    }
  for (auto it = p.remote_dirs.begin(); it != p.remote_dirs.end();) {
    if (is_text(it->second)) {
      ++it;
      continue;
    }
    note("remote_dirs", it->second);
    // erase returns the next entry, so the iterator advances either here or in the branch above,
    // never both.
    it = p.remote_dirs.erase(it);
  }
  return p;
}

codec::Value prefs_to_json(const Prefs& prefs) {
  std::vector<std::pair<std::string, std::string>> left_out;
  // Cleaned before any conversion, so one unreadable folder name cannot affect the other entries
  // of its list.
  const Prefs p = prefs_with_text_paths(prefs, &left_out);
  // The count is of paths lost, not of distinct ones: the same bad folder in projects and
  // last_project counts as 2. The key named is the first in the order of the checks: projects,
  // last_project, tabs, remote_dirs.
  if (!left_out.empty())
    base::diag(fmt::format("preferences: {} folder path(s) are not UTF-8 text and were left out (first in `{}`)",
                           left_out.size(), left_out.front().first));
  codec::Value v = codec::Value::object();
  // The order of these calls is the key order of the output, which the test compares as exact
  // text.
  v.set("agent", value_of(p.agent));
  v.set("access", value_of(p.access));
  v.set("model", value_of(p.model));
  v.set("effort", value_of(p.effort));
  v.set("favorites", value_of(p.favorites));
  v.set("projects", value_of(p.projects));
  v.set("last_project", value_of(p.last_project));
  v.set("tab", value_of(p.tab));
  v.set("sidebar_tabs", value_of(p.sidebar_tabs));
  v.set("sidebar_layout", value_of(p.sidebar_layout));
  v.set("sidebar_usage", value_of(p.sidebar_usage));
  v.set("theme", value_of(p.theme));
  v.set("typography", value_of(p.typography));
  v.set("machine", value_of(p.machine));
  v.set("enabled_agents", value_of(p.enabled_agents));
  v.set("remote_enabled_agents", value_of(p.remote_enabled_agents));
  v.set("agent_args", value_of(p.agent_args));
  v.set("language", value_of(p.language));
  v.set("flat_project_threads", value_of(p.flat_project_threads));
  v.set("project_sort", value_of(p.project_sort));
  v.set("tabs", value_of(p.tabs));
  v.set("remote_dirs", value_of(p.remote_dirs));
  v.set("active_workspace", value_of(p.active_workspace));
  v.set("windows", value_of(p.windows));
  v.set("workspace_themes", value_of(p.workspace_themes));
  return v;
}

}  // namespace mirvane::core
