// The `settings` table: one JSON text per key. Reads never report an error:
// a read that fails in any way gives nothing, and the caller uses the key's
// default. A write that fails leaves the row as it was; the record writers
// return the error (a value that cannot be encoded, a database that refuses
// the write) so no caller takes it for a saved value, and the silent writers
// of preferences log it.
//
// A handle remembers the hash of the text it last read or wrote for each
// key (AppDb::settings_stamps), so a write of unchanged text costs no
// database write. The stamp is only trusted after the stored row has been
// seen to still hold that text: another handle or process may have written
// the row since, and then the write goes through.
#pragma once

#include "base/codec/codec.h"
#include "core/model/db/app_db.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The stored text of `key`, stamping it; nothing when the row is missing,
// the read fails, or the value is not valid UTF-8 text.
std::optional<std::string> db_settings_get_text(AppDb& db, std::string_view key);

// The stored value of `key` read as a T through the record codec (stamped
// like above); nothing when absent or not one JSON value of T's shape.
// White space may surround the value; nothing else may follow it.
template <class T>
std::optional<T> db_settings_get_json(AppDb& db, std::string_view key) {
  auto text = db_settings_get_text(db, key);
  if (!text) return std::nullopt;
  auto value = base::codec::from_json<T>(*text);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

// Writes `json_text` under `key` unless this handle knows the row holds
// exactly that text. Returns whether the row now holds it; callers that
// must stay silent ignore the answer.
bool db_settings_set_text(AppDb& db, std::string_view key, std::string_view json_text);

// Encodes `value` compactly through the record codec and writes it as
// above. A value that cannot be encoded (text or a path that is not valid
// UTF-8) writes nothing and is an error, as is a write that fails.
template <class T>
base::Status db_settings_set_json(AppDb& db, std::string_view key, const T& value) {
  auto text = base::codec::to_json(value);
  if (!text.ok())
    return std::move(text).error().context(fmt::format("cannot save setting `{}`", key));
  if (!db_settings_set_text(db, key, *text))
    return base::make_error("cannot save setting `{}`: the database refused the write", key);
  return {};
}

// Logs a settings write that failed as a diagnostic line.
void db_settings_log_failure(const base::Error& error);

// Records the outcome of writing `attempt` (the JSON text, or the encoding
// error's text) under `key`. A failure is logged as "saving setting <key>:
// <error>" once for each key and attempt, however often it is retried; a
// success forgets the key's failure, so a later one is logged again.
void db_settings_note_outcome(AppDb& db, std::string_view key, std::string_view attempt,
                              const base::Error* failure);

// For a row written without some folder paths that are not text: `bytes`
// are the paths left out (empty when none was). Logged as "saving setting
// <key>: ..." once for each set of paths.
void db_settings_note_left_out(AppDb& db, std::string_view key, std::string_view bytes);

// Writes `value` under `key` for writers that stay silent towards the user:
// a failure is logged as above and otherwise ignored. A failed row keeps no
// stamp, so the next save tries it again.
template <class T>
void db_settings_put_json_logged(AppDb& db, std::string_view key, const T& value) {
  auto text = base::codec::to_json(value);
  if (!text.ok()) {
    const std::string attempt = text.error().full();
    db_settings_note_outcome(db, key, attempt, &text.error());
    return;
  }
  if (!db_settings_set_text(db, key, *text)) {
    const base::Error refused("the database refused the write");
    db_settings_note_outcome(db, key, *text, &refused);
    return;
  }
  db_settings_note_outcome(db, key, *text, nullptr);
}

// `run_in_background` through a handle of its own: true unless the stored
// value is the JSON boolean false. The write fails when the database cannot
// be opened or refuses it.
bool db_read_run_in_background();
base::Status db_write_run_in_background(bool value);

}  // namespace mirvane::core
