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

#include "core/db/app_db.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The stored text of `key`, stamping it; nothing when the row is missing,
// the read fails, or the value is not valid UTF-8 text.
std::optional<std::string> db_settings_get_text(AppDb& db, std::string_view key);

// The stored value of `key` as a JSON value (stamped like above); nothing
// when absent or not one JSON value.
std::optional<nlohmann::json> db_settings_get_value(AppDb& db, std::string_view key);

// Writes `json_text` under `key` unless this handle knows the row holds
// exactly that text. Returns whether the row now holds it; callers that
// must stay silent ignore the answer.
bool db_settings_set_text(AppDb& db, std::string_view key, std::string_view json_text);

// Encodes `value` compactly and writes it as above. A value that cannot be
// encoded (text that is not valid UTF-8) writes nothing.
bool db_settings_set_value(AppDb& db, std::string_view key, const nlohmann::json& value);

// `run_in_background` through a handle of its own: true unless the stored
// value is the JSON boolean false.
bool db_read_run_in_background();
void db_write_run_in_background(bool value);

}  // namespace mirvane::core
