/*
 * Each call opens its own connection to one settings row and drops it on return. The read turns
 * every failure into an empty result, while the write hands the first error back to its caller.
 */
#include "core/model/db/existing_settings.h"

#include "core/model/db/app_db.h"
#include "base/sqlite/sqlite.h"

namespace mirvane::core {

std::optional<std::string> existing_setting_read(const std::filesystem::path& db, std::string_view key) {
  std::error_code ec;
  // With `ec` passed, a filesystem error counts as no file instead of throwing.
  if (!std::filesystem::is_regular_file(db, ec)) return std::nullopt;
  auto conn = base::sqlite::Connection::open_existing(db, /*read_only=*/true);
  if (!conn.ok() || !conn->set_busy_timeout(kDbBusyTimeoutMs).ok()) return std::nullopt;
  auto stmt = conn->prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt.ok() || !stmt->bind(1, key).ok()) return std::nullopt;
  auto row = stmt->step();
  // A row whose value is not stored as text, NULL for instance, reads as none.
  if (!row.ok() || !*row || !stmt->is_text(0)) return std::nullopt;
  return std::string(stmt->column_text(0));
}

base::Status existing_setting_write(const std::filesystem::path& db, std::string_view key,
                                    std::string_view json_text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(db, ec))
    return base::make_error("{} does not exist", db.string());
  MIRVANE_TRY(conn, base::sqlite::Connection::open_existing(db, /*read_only=*/false));
  MIRVANE_TRY_STATUS(conn.set_busy_timeout(kDbBusyTimeoutMs));
  // An existing key keeps its row and only its value changes, so repeating a write is harmless.
  MIRVANE_TRY(stmt, conn.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  MIRVANE_TRY_STATUS(stmt.bind(1, key));
  MIRVANE_TRY_STATUS(stmt.bind(2, json_text));
  return stmt.exec();
}

}  // namespace mirvane::core
