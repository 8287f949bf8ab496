// The `settings` table: one JSON text per key. Reads and writes never report
// an error: a read that fails in any way gives nothing, and the caller uses
// the key's default; a write that fails leaves the row as it was.
//
// A handle remembers the hash of the text it last read or wrote for each
// key (AppDb::settings_stamps), so a write of unchanged text costs no
// database write. The stamp is only trusted after the stored row has been
// seen to still hold that text: another handle or process may have written
// the row since, and then the write goes through.
#pragma once

#include "base/codec/codec.h"
#include "core/db/app_db.h"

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
// above. A value that cannot be encoded (a path that is not valid UTF-8)
// writes nothing.
template <class T>
bool db_settings_set_json(AppDb& db, std::string_view key, const T& value) {
  auto text = base::codec::to_json(value);
  if (!text.ok()) return false;
  return db_settings_set_text(db, key, *text);
}

// `run_in_background` through a handle of its own: true unless the stored
// value is the JSON boolean false.
bool db_read_run_in_background();
void db_write_run_in_background(bool value);

}  // namespace mirvane::core
