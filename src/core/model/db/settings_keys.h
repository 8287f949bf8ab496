// The keys of the `settings` table, their JSON forms and their defaults,
// and the readers and writers of the keys that users outside the hub touch
// through a handle of their own.
//
// Bots and groups are written in their stored form, which keeps the
// members a later build stored (`others`), so storing them never drops one.
#pragma once

#include "base/codec/value.h"
#include "core/model/bots/bot_records.h"
#include "core/model/db/app_db.h"
#include "core/model/desktop_core/prefs.h"
#include "core/model/workspaces/workspace.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The preference and list keys the hub writes, in the order it writes them.
inline constexpr std::array<std::string_view, 28> kPrefKeys = {
    "agent",          "access",         "model",
    "effort",         "favorites",      "projects",
    "last_project",   "sidebar_tab",    "sidebar_tabs",
    "sidebar_layout", "sidebar_usage",  "theme",
    "typography",     "machine",        "tabs",
    "language",       "flat_project_threads", "project_sort",
    "agent_args",     "enabled_agents", "remote_enabled_agents",
    "remote_dirs",    "workspaces",     "active_workspace",
    "windows",        "workspace_themes", "bots",
    "groups"};

// The preferences with their defaults where no key is stored.
Prefs prefs_defaults();

// Reads the preference keys (every key but `workspaces`, `bots` and
// `groups`) into `prefs`; a key absent or unreadable keeps its default.
// A stored `sidebar_tabs` with every tab off loads with the projects tab on.
void db_read_prefs(AppDb& db, Prefs& prefs);

// Writes all 28 keys, in order; only rows whose text changed reach the
// file. Writes are silent, like every settings write: a key that cannot be
// saved is logged and keeps its stored value.
void db_write_pref_keys(AppDb& db, const Prefs& prefs, const std::vector<Workspace>& workspaces,
                        const std::vector<Bot>& bots, const std::vector<Group>& groups);

// `agent_isolation_version`: 0 when absent or not an unsigned 32-bit number.
uint32_t db_agent_isolation_version(AppDb& db);

// The users below open a handle of their own for each call; when it cannot
// be opened a read gives the default and a write fails with that error.

// `language`: none means the system language.
std::optional<std::string> db_read_language();
// The same through a read-only handle that creates and changes nothing (no
// schema): a desktop of another version never alters its service's file.
// None when the file is missing, locked or has no such setting.
std::optional<std::string> db_read_language_read_only();
// `theme` (the chosen theme's id) the same way: for the start-up error
// window, shown when the service may be what failed.
std::optional<std::string> db_read_theme_read_only();

// `enabled_agents` and `remote_enabled_agents` through the read-only handle,
// over the defaults (a key missing or unreadable keeps its default): what a
// command-line process needs to name a device's enabled agents.
Prefs db_read_enabled_agents_read_only();

// `agent_args`: the whole map, or one agent's entry (empty when none).
std::map<std::string, std::vector<std::string>> db_read_agent_args();
std::vector<std::string> db_read_agent_args_for(std::string_view agent);
// Sets one agent's entry: a non-empty list replaces it, an empty one
// removes it; the map is then written back whole.
base::Status db_write_agent_args_for(std::string_view agent, std::vector<std::string> args);

// `keybindings`: key-map entry id -> keystroke text.
std::map<std::string, std::string> db_read_keybindings();
base::Status db_write_keybindings(const std::map<std::string, std::string>& bindings);

// The import marker key of a record imported from `source`:
// "ssh_import/<source>/thread/<id>" or "ssh_import/<source>/workspace/<id>".
std::string import_marker_key(std::string_view source, std::string_view kind,
                              std::string_view id);

}  // namespace mirvane::core
