// Storing a thread or the workspace list that another device moved to this
// server (`ssh.import`), together with the marker setting that remembers
// what was imported from where, in one transaction.
#pragma once

#include "base/result.h"
#include "core/model/db/app_db.h"
#include "core/model/threads/thread.h"
#include "core/model/workspaces/workspace.h"

#include <optional>
#include <string_view>
#include <vector>

namespace mirvane::core {

// Writes, in one transaction: the thread (replacing its row and every item
// row of its id), the complete workspace list (the `workspaces` setting),
// and the marker `marker_key` holding `marker_text` as a JSON string. Any
// failure, an item or workspace that cannot be encoded included, leaves the
// file as it was. The handle's stamps are not touched; a later save whose
// stamps are older writes the same content again. Callers flush the writer
// thread first (db_writer_flush) so thread saves queued before land first.
base::Status db_import_bulk(AppDb& db, std::string_view marker_key, std::string_view marker_text,
                            const Thread* thread, const std::vector<Workspace>* workspaces);

}  // namespace mirvane::core
