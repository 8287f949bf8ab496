/*
 * Maps the preference and list keys of the settings table to fields in memory and back. The
 * preference reader lays stored values over whatever the caller passes in, so callers start from
 * the defaults; the writer first takes out folder paths that are not text, then saves one row per
 * key. Both work on a handle given by the caller. The readers and writers for single settings
 * further down take no handle and go from the database path for each call, and a failed read there
 * turns into a default.
 */
#include "core/model/db/settings_keys.h"

#include "base/codec/parse.h"
#include "core/model/db/existing_settings.h"
#include "core/model/desktop_core/prefs_json.h"

#include "core/model/db/settings.h"
#include "core/model/paths.h"

#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

// Most defaults come from the Prefs type itself; the agent list is the one value filled in by a
// call here.
Prefs prefs_defaults() {
  Prefs p;
  p.enabled_agents = default_enabled_agents();
  return p;
}

namespace {

// Decodes by the type of the field, so the stored JSON must fit that type exactly. A missing or
// undecodable row leaves the field untouched. For an optional field a stored null does decode, and
// it overwrites the field with none.
template <class T>
void read_into(AppDb& db, std::string_view key, T& field) {
  if (auto v = db_settings_get_json<T>(db, key)) field = std::move(*v);
}

}  // namespace

// Nothing is reset first: a key without a usable row keeps what p already held, so pass
// prefs_defaults() to get real defaults. A key that fails to decode does not stop the ones after
// it.
void db_read_prefs(AppDb& db, Prefs& p) {
  read_into(db, "agent", p.agent);
  read_into(db, "access", p.access);
  read_into(db, "model", p.model);
  read_into(db, "effort", p.effort);
  read_into(db, "favorites", p.favorites);
  read_into(db, "projects", p.projects);
  read_into(db, "last_project", p.last_project);
  read_into(db, "sidebar_tab", p.tab);
  read_into(db, "sidebar_tabs", p.sidebar_tabs);
  // Checked after the read and on the final value, so it holds wherever the four flags came from.
  // All four stored as false load as true, false, false, false; a single tab left on is kept as it
  // is.
  if (!p.sidebar_tabs.projects && !p.sidebar_tabs.chats && !p.sidebar_tabs.bots &&
      !p.sidebar_tabs.terminal) {
    p.sidebar_tabs.projects = true;  // a sidebar with no tab at all is not usable
  }
  read_into(db, "sidebar_layout", p.sidebar_layout);
  read_into(db, "sidebar_usage", p.sidebar_usage);
  read_into(db, "theme", p.theme);
  read_into(db, "typography", p.typography);
  read_into(db, "machine", p.machine);
  read_into(db, "tabs", p.tabs);
  read_into(db, "language", p.language);
  read_into(db, "flat_project_threads", p.flat_project_threads);
  read_into(db, "project_sort", p.project_sort);
  read_into(db, "agent_args", p.agent_args);
  // A stored empty list is a valid value and replaces the default list, while a row such as 5 does
  // not decode and leaves the default in place.
  read_into(db, "enabled_agents", p.enabled_agents);
  read_into(db, "remote_enabled_agents", p.remote_enabled_agents);
  read_into(db, "remote_dirs", p.remote_dirs);
  read_into(db, "active_workspace", p.active_workspace);
  read_into(db, "windows", p.windows);
  read_into(db, "workspace_themes", p.workspace_themes);
}

void db_write_pref_keys(AppDb& db, const Prefs& prefs, const std::vector<Workspace>& workspaces,
                        const std::vector<Bot>& bots, const std::vector<Group>& groups) {
  // A folder path that is not text leaves its row (said once per key and
  // path); the rest of the row is still saved.
  std::vector<std::pair<std::string, std::string>> left_out;
  // From here on the cleaned copy p is written, not prefs, since one path that cannot be encoded
  // would otherwise fail the whole row it belongs to.
  const Prefs p = prefs_with_text_paths(prefs, &left_out);
  // Gathers the left-out paths by key, each ended by a NUL so that neighbours stay distinct: "ab"
  // and "c" do not give the same bytes as "a" and "bc". The note is made for all four keys, with
  // empty bytes where nothing was left out.
  for (std::string_view key : {"projects", "last_project", "tabs", "remote_dirs"}) {
    std::string bytes;
    for (const auto& [k, b] : left_out)
      if (k == key) bytes += b + '\0';
    db_settings_note_left_out(db, key, bytes);
  }
  db_settings_put_json_logged(db, "agent", p.agent);
  db_settings_put_json_logged(db, "access", p.access);
  db_settings_put_json_logged(db, "model", p.model);
  db_settings_put_json_logged(db, "effort", p.effort);
  db_settings_put_json_logged(db, "favorites", p.favorites);
  db_settings_put_json_logged(db, "projects", p.projects);
  db_settings_put_json_logged(db, "last_project", p.last_project);
  db_settings_put_json_logged(db, "sidebar_tab", p.tab);
  db_settings_put_json_logged(db, "sidebar_tabs", p.sidebar_tabs);
  db_settings_put_json_logged(db, "sidebar_layout", p.sidebar_layout);
  db_settings_put_json_logged(db, "sidebar_usage", p.sidebar_usage);
  db_settings_put_json_logged(db, "theme", p.theme);
  db_settings_put_json_logged(db, "typography", p.typography);
  db_settings_put_json_logged(db, "machine", p.machine);
  db_settings_put_json_logged(db, "tabs", p.tabs);
  db_settings_put_json_logged(db, "language", p.language);
  db_settings_put_json_logged(db, "flat_project_threads", p.flat_project_threads);
  db_settings_put_json_logged(db, "project_sort", p.project_sort);
  db_settings_put_json_logged(db, "agent_args", p.agent_args);
  db_settings_put_json_logged(db, "enabled_agents", p.enabled_agents);
  db_settings_put_json_logged(db, "remote_enabled_agents", p.remote_enabled_agents);
  db_settings_put_json_logged(db, "remote_dirs", p.remote_dirs);
  // Workspaces, like bots and groups below, come from their own arguments and not from Prefs,
  // which is why db_read_prefs does not load them.
  db_settings_put_json_logged(db, "workspaces", workspaces);
  db_settings_put_json_logged(db, "active_workspace", p.active_workspace);
  db_settings_put_json_logged(db, "windows", p.windows);
  db_settings_put_json_logged(db, "workspace_themes", p.workspace_themes);
  db_settings_put_json_logged(db, "bots", stored_values(bots));
  db_settings_put_json_logged(db, "groups", stored_values(groups));
}

uint32_t db_agent_isolation_version(AppDb& db) {
  return db_settings_get_json<uint32_t>(db, "agent_isolation_version").value_or(0);
}

namespace {

// Drops the reason for a failed open, so callers can tell only that there is no handle and fall
// back to their default.
std::optional<AppDb> open_own() {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::nullopt;
  return std::move(db).value();
}

}  // namespace

std::optional<std::string> db_read_language() {
  auto db = open_own();
  if (!db) return std::nullopt;
  // Two layers of optional are flattened here: the outer one is empty when the row is missing or
  // does not decode, the inner one when the row holds null. The caller sees none in each case.
  return db_settings_get_json<std::optional<std::string>>(*db, "language").value_or(std::nullopt);
}

namespace {

// A text setting through the read-only handle.
std::optional<std::string> existing_text_setting(std::string_view key) {
  auto text = existing_setting_read(app_db_path(), key);
  if (!text) return std::nullopt;
  auto value = base::codec::parse(*text);
  // A stored null parses but is not a string, so it reads as none, just like a missing row or
  // broken JSON.
  if (!value.ok() || !value->is_string()) return std::nullopt;
  return value->as_string();
}

}  // namespace

std::optional<std::string> db_read_language_read_only() { return existing_text_setting("language"); }

std::optional<std::string> db_read_theme_read_only() { return existing_text_setting("theme"); }

// Only the two agent lists come from the file. The other fields hold defaults, so the result must
// not be taken for the user's full preferences or saved back as such.
Prefs db_read_enabled_agents_read_only() {
  Prefs p = prefs_defaults();
  // The parameter is a reference, so decay_t strips it to give the decoder a plain value type.
  // Each key is read on its own, and one that fails leaves the other unaffected.
  auto read = [](std::string_view key, auto& field) {
    if (auto value = existing_setting_json<std::decay_t<decltype(field)>>(app_db_path(), key))
      field = std::move(*value);
  };
  read("enabled_agents", p.enabled_agents);
  read("remote_enabled_agents", p.remote_enabled_agents);
  return p;
}

std::map<std::string, std::vector<std::string>> db_read_agent_args() {
  auto db = open_own();
  if (!db) return {};
  return db_settings_get_json<std::map<std::string, std::vector<std::string>>>(*db, "agent_args")
      .value_or(std::map<std::string, std::vector<std::string>>{});
}

// An agent without an entry, an absent setting and a database that cannot be opened all give the
// same empty list.
std::vector<std::string> db_read_agent_args_for(std::string_view agent) {
  auto all = db_read_agent_args();
  auto it = all.find(std::string(agent));
  return it == all.end() ? std::vector<std::string>{} : it->second;
}

base::Status db_write_agent_args_for(std::string_view agent, std::vector<std::string> args) {
  // One read-change-write at a time, so two agents' arguments written
  // together both stay.
  static auto* writing = new std::mutex;
  // Held until return, so it spans the open, the read, the change and the write. The mutex is
  // never destroyed, which keeps it usable for threads still running at exit.
  std::lock_guard lock(*writing);
  MIRVANE_TRY(db, db_open_connection(app_db_path()));
  using Map = std::map<std::string, std::vector<std::string>>;
  Map all = db_settings_get_json<Map>(db, "agent_args").value_or(Map{});
  if (args.empty()) {
    // Removing an entry that is not there does nothing. With claude and codex stored, an empty
    // list for claude leaves the codex entry alone in the map.
    all.erase(std::string(agent));
  } else {
    all[std::string(agent)] = std::move(args);
  }
  return db_settings_set_json(db, "agent_args", all);
}

std::map<std::string, std::string> db_read_keybindings() {
  auto db = open_own();
  if (!db) return {};
  return db_settings_get_json<std::map<std::string, std::string>>(*db, "keybindings")
      .value_or(std::map<std::string, std::string>{});
}

// The given map replaces the stored one whole, without a merge, so callers pass every binding they
// want to keep.
base::Status db_write_keybindings(const std::map<std::string, std::string>& bindings) {
  MIRVANE_TRY(db, db_open_connection(app_db_path()));
  return db_settings_set_json(db, "keybindings", bindings);
}

std::string import_marker_key(std::string_view source, std::string_view kind,
                              std::string_view id) {
  return fmt::format("ssh_import/{}/{}/{}", source, kind, id);
}

}  // namespace mirvane::core
