#include "core/model/db/settings.h"

#include "base/diag.h"
#include "base/utf8.h"
#include "core/model/db/existing_settings.h"
#include "core/model/paths.h"

namespace mirvane::core {
namespace {

constexpr std::string_view kRead = "SELECT value FROM settings WHERE key = ?1";
constexpr std::string_view kWrite =
    "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
    "                 ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The stored text of `key`, without stamping. Nothing on any failure.
std::optional<std::string> read_row(AppDb& db, std::string_view key) {
  auto stmt = db.conn.prepare(kRead);
  if (!stmt.ok()) return std::nullopt;
  if (!stmt->bind(1, key).ok()) return std::nullopt;
  auto row = stmt->step();
  if (!row.ok() || !*row || !stmt->is_text(0)) return std::nullopt;
  std::string_view text = stmt->column_text(0);
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

void set_stamp(AppDb& db, std::string_view key, uint64_t hash) {
  auto it = db.settings_stamps.find(key);
  if (it != db.settings_stamps.end()) {
    it->second = hash;
  } else {
    db.settings_stamps.emplace(std::string(key), hash);
  }
}

// Logs a failed attempt once; `slot` is where it is remembered.
void note_outcome_as(AppDb& db, std::string_view slot, std::string_view key,
                     std::string_view attempt, const base::Error* failure) {
  auto it = db.settings_failures.find(slot);
  if (!failure) {
    if (it != db.settings_failures.end()) db.settings_failures.erase(it);
    return;
  }
  const uint64_t hash = db_text_hash(attempt);
  if (it != db.settings_failures.end() && it->second == hash) return;
  if (it != db.settings_failures.end()) it->second = hash;
  else db.settings_failures.emplace(std::string(slot), hash);
  base::diag(fmt::format("saving setting {}: {:#}", key, *failure));
}

}  // namespace

std::optional<std::string> db_settings_get_text(AppDb& db, std::string_view key) {
  auto text = read_row(db, key);
  // Stamped before decoding: a text the caller cannot decode is still what
  // the row holds.
  if (text) set_stamp(db, key, db_text_hash(*text));
  return text;
}

bool db_settings_set_text(AppDb& db, std::string_view key, std::string_view json_text) {
  const uint64_t hash = db_text_hash(json_text);
  if (auto it = db.settings_stamps.find(key); it != db.settings_stamps.end() && it->second == hash) {
    // This handle wrote or read this text before; skip only if nobody has
    // changed the row since. A read is cheap and takes no write lock.
    auto stored = read_row(db, key);
    if (stored && db_text_hash(*stored) == hash) return true;
  }
  auto stmt = db.conn.prepare(kWrite);
  if (!stmt.ok()) return false;
  if (!stmt->bind(1, key).ok() || !stmt->bind(2, json_text).ok()) return false;
  if (!stmt->exec().ok()) return false;
  set_stamp(db, key, hash);
  return true;
}

bool db_read_run_in_background() {
  // A read only: the file is the service's, opened as it is.
  return existing_setting_json<bool>(app_db_path(), "run_in_background").value_or(true);
}

base::Status db_write_run_in_background(bool value) {
  MIRVANE_TRY(db, db_open_connection(app_db_path()));
  return db_settings_set_json(db, "run_in_background", value);
}

void db_settings_note_outcome(AppDb& db, std::string_view key, std::string_view attempt,
                              const base::Error* failure) {
  note_outcome_as(db, key, key, attempt, failure);
}

void db_settings_note_left_out(AppDb& db, std::string_view key, std::string_view bytes) {
  // Kept apart from the row's own write failures, under a key no row has.
  const std::string slot = std::string(key) + " paths";
  const base::Error left_out("path contains invalid UTF-8 characters; left out");
  note_outcome_as(db, slot, key, bytes, bytes.empty() ? nullptr : &left_out);
}

void db_settings_log_failure(const base::Error& error) {
  base::diag(fmt::format("{:#}", error));
}

}  // namespace mirvane::core
