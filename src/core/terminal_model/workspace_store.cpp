#include "core/terminal_model/workspace_store.h"

#include "core/db/settings.h"
#include "core/paths.h"

namespace mirvane::core {

TerminalWorkspaceStore TerminalWorkspaceStore::load() {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return {};
  return db_settings_get_json<TerminalWorkspaceStore>(*db, "terminal_workspace")
      .value_or(TerminalWorkspaceStore{});
}

base::Status TerminalWorkspaceStore::save() const {
  MIRVANE_TRY(db, db_open_connection(app_db_path()));
  return db_settings_set_json(db, "terminal_workspace", *this);
}

}  // namespace mirvane::core
