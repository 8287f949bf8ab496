/*
 * Runs up to three writes inside one SQLite transaction: the thread with its items, the workspace
 * list as a single settings value, and the marker last. A null thread or list skips its step, but
 * the marker is written either way. Any step that fails returns its error out of the lambda, and
 * that status makes in_transaction undo the steps before it.
 */
#include "core/model/db/import.h"

#include "base/codec/codec.h"
#include "core/model/db/thread_db.h"

namespace mirvane::core {
namespace {

constexpr std::string_view kReplaceThread =
    "INSERT OR REPLACE INTO threads (id,updated_at,meta) VALUES (?1,?2,?3)";
constexpr std::string_view kClearItems = "DELETE FROM items WHERE thread_id = ?1";
constexpr std::string_view kInsertItem = "INSERT INTO items (thread_id,seq,data) VALUES (?1,?2,?3)";
constexpr std::string_view kReplaceWorkspaces =
    "INSERT OR REPLACE INTO settings (key,value) VALUES ('workspaces',?1)";
constexpr std::string_view kReplaceSetting =
    "INSERT OR REPLACE INTO settings (key,value) VALUES (?1,?2)";

// Needs the caller's transaction: the old items are deleted before the new ones go in, so a
// failure partway would otherwise leave the thread short of items.
base::Status write_thread(AppDb& db, const Thread& thread) {
  const auto id = int64_t(thread.id);
  {
    MIRVANE_TRY(stmt, db.conn.cached(kReplaceThread));
    MIRVANE_TRY_STATUS(stmt.bind(1, id));
    MIRVANE_TRY_STATUS(stmt.bind(2, int64_t(thread.updated_at)));
    MIRVANE_TRY(meta, thread_meta_json(thread));
    MIRVANE_TRY_STATUS(stmt.bind(3, meta));
    MIRVANE_TRY_STATUS(stmt.exec());
  }
  {
    // Inserting over the old rows would not be enough: with five stored items and three new ones,
    // seq 3 and 4 would stay behind.
    MIRVANE_TRY(stmt, db.conn.cached(kClearItems));
    MIRVANE_TRY_STATUS(stmt.bind(1, id));
    MIRVANE_TRY_STATUS(stmt.exec());
  }
  for (size_t i = 0; i < thread.items.size(); ++i) {
    auto text = thread.items[i].serialize();
    if (!text.ok()) {
      return std::move(text).error().context(fmt::format("cannot encode item {} of thread {}", i,
                                                         thread.id));
    }
    MIRVANE_TRY(stmt, db.conn.cached(kInsertItem));
    MIRVANE_TRY_STATUS(stmt.bind(1, id));
    MIRVANE_TRY_STATUS(stmt.bind(2, int64_t(i)));
    MIRVANE_TRY_STATUS(stmt.bind(3, *text));
    MIRVANE_TRY_STATUS(stmt.exec());
  }
  return {};
}

}  // namespace

base::Status db_import_bulk(AppDb& db, std::string_view marker_key, std::string_view marker_text,
                            const Thread* thread, const std::vector<Workspace>* workspaces) {
  return base::sqlite::in_transaction(db.conn, [&]() -> base::Status {
    if (thread) MIRVANE_TRY_STATUS(write_thread(db, *thread));
    if (workspaces) {
      auto text = base::codec::to_json(*workspaces);
      if (!text.ok()) return std::move(text).error().context("cannot encode the workspaces");
      MIRVANE_TRY(stmt, db.conn.cached(kReplaceWorkspaces));
      MIRVANE_TRY_STATUS(stmt.bind(1, *text));
      MIRVANE_TRY_STATUS(stmt.exec());
    }
    // The marker text is encoded once more as a JSON string, even when it is JSON itself:
    // {"workspace":{}} is stored as "{\"workspace\":{}}".
    MIRVANE_TRY(marker, base::codec::to_json(std::string(marker_text)));
    MIRVANE_TRY(stmt, db.conn.cached(kReplaceSetting));
    MIRVANE_TRY_STATUS(stmt.bind(1, marker_key));
    MIRVANE_TRY_STATUS(stmt.bind(2, marker));
    return stmt.exec();
  });
}

}  // namespace mirvane::core
