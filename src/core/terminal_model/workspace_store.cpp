/*
 * Loads and saves the terminal layouts of all workspaces as one JSON value in the settings
 * database. Layouts are normalized after reading, so callers start from consistent pages and tabs.
 * save() replaces the whole value, while update() reads, changes and writes inside one transaction
 * so that concurrent writers do not lose each other's changes.
 */
#include "core/terminal_model/workspace_store.h"

#include "core/db/settings.h"
#include "core/paths.h"

namespace mirvane::core {

namespace {

constexpr std::string_view kKey = "terminal_workspace";
constexpr std::string_view kAsideKey = "terminal_workspace.unreadable";

void normalize_all(TerminalWorkspaceStore& store) {
  for (auto& [key, ws] : store.workspaces) ws.normalize();
}

}  // namespace

// No id and an empty id share the key "local".
std::string terminal_workspace_key(const std::optional<std::string>& workspace_id) {
  return workspace_id && !workspace_id->empty() ? *workspace_id : "local";
}

const WorkspaceTerminals* TerminalWorkspaceStore::workspace(const std::optional<std::string>& workspace_id) const {
  auto it = workspaces.find(terminal_workspace_key(workspace_id));
  return it == workspaces.end() ? nullptr : &it->second;
}

// Creates an empty entry when the workspace has none, unlike workspace().
WorkspaceTerminals& TerminalWorkspaceStore::workspace_mut(const std::optional<std::string>& workspace_id) {
  return workspaces[terminal_workspace_key(workspace_id)];
}

// A database that does not open, or a value that cannot be read, gives an empty store rather than
// an error.
TerminalWorkspaceStore TerminalWorkspaceStore::load() {
  TerminalWorkspaceStore store;
  if (auto db = db_open_connection(app_db_path()); db.ok())
    store = db_settings_get_json<TerminalWorkspaceStore>(*db, kKey).value_or(TerminalWorkspaceStore{});
  normalize_all(store);
  return store;
}

base::Status TerminalWorkspaceStore::save() const {
  MIRVANE_TRY(db, db_open_connection(app_db_path()));
  return db_settings_set_json(db, kKey, *this);
}

base::Status TerminalWorkspaceStore::update(const std::function<bool(TerminalWorkspaceStore&)>& change) {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) {
    // The callback still runs, on an empty store, because its answer decides the result: false
    // means there was nothing to save, so the failed open is not reported.
    TerminalWorkspaceStore fresh;
    if (change(fresh)) return std::move(db).error().context("cannot save the terminal layout");
    return base::ok_status();
  }
  // IMMEDIATE: the write lock is taken before the read, so no other writer
  // can commit in between (a deferred transaction would fail its upgrade
  // instead of waiting).
  if (auto st = db->conn.exec_batch("BEGIN IMMEDIATE"); !st.ok()) {
    TerminalWorkspaceStore loaded = load();
    if (change(loaded)) return std::move(st).error().context("cannot save the terminal layout");
    return base::ok_status();
  }
  TerminalWorkspaceStore store;
  const auto text = db_settings_get_text(*db, kKey);
  bool unreadable = false;
  if (text) {
    auto read = base::codec::from_json<TerminalWorkspaceStore>(*text);
    // Unreadable text leaves the store empty, and the flag remembers that the old text must be
    // kept before it is overwritten.
    if (read.ok()) store = std::move(read).value();
    else unreadable = true;
  }
  normalize_all(store);
  base::Status st = base::ok_status();
  if (change(store)) {
    // The old text is set aside in the same transaction as the new layout, so a failure of either
    // write rolls back both. If the callback returns false, the unreadable value stays where it
    // is.
    if (unreadable && !db_settings_set_text(*db, kAsideKey, *text))
      st = base::Error("the database refused the write").context("cannot keep the unreadable terminal layout");
    if (st.ok()) st = db_settings_set_json(*db, kKey, store);
  }
  if (st.ok()) st = db->conn.exec_batch("COMMIT");
  if (!st.ok()) {
    (void)db->conn.exec_batch("ROLLBACK");
    // A failed write or commit ends here, after the rollback has released the transaction.
    return std::move(st).error().context("cannot save the terminal layout");
  }
  return st;
}

}  // namespace mirvane::core
