/*
 * Decides from the stored integration row whether connectors can be used, either on a database
 * handle the caller holds or on one opened here and handed to the same check.
 */
#include "core/connectors/connectors_usable.h"

#include "base/utf8.h"
#include "core/db/integrations.h"
#include "core/paths.h"

#include <filesystem>

namespace mirvane::core {

namespace {

// A missing or non-string member reads as empty, so the caller treats it like a blank setting.
std::string string_member(const base::codec::Value& obj, std::string_view key) {
  const auto* v = obj.is_object() ? obj.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

bool connectors_usable(AppDb& db) {
  auto row = db_get_integration(db, "pelluro");
  if (!row.ok() || !row.value()) return false;
  const auto& r = *row.value();
  // Trimming makes a value of only spaces count as missing.
  const bool complete = !base::trim_unicode_space(string_member(r.config, "base_url")).empty() &&
                        !base::trim_unicode_space(string_member(r.secrets, "api_key")).empty();
  return complete && r.enabled;
}

bool stored_connectors_usable() {
  auto path = app_db_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  auto db = db_open_connection(path);
  if (!db.ok()) return false;
  return connectors_usable(db.value());
}

}  // namespace mirvane::core
