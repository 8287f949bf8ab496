#include "core/model/db/integrations.h"

#include "base/codec/codec.h"
#include "core/model/db/sealing.h"

namespace mirvane::core {
namespace {

constexpr std::string_view kRead =
    "SELECT provider, enabled, config, secrets, updated_at FROM integrations WHERE provider = ?1";
constexpr std::string_view kUpsert =
    "INSERT INTO integrations (provider, enabled, config, secrets, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(provider) DO UPDATE SET enabled = excluded.enabled, config = excluded.config, "
    "secrets = excluded.secrets, updated_at = excluded.updated_at";
constexpr std::string_view kDelete = "DELETE FROM integrations WHERE provider = ?1";
constexpr std::string_view kAnySealed =
    "SELECT 1 FROM integrations WHERE substr(secrets, 1, 5) = 'mvs1:' LIMIT 1";

std::filesystem::path home_of(const AppDb& db) { return db.path.parent_path(); }

using base::codec::Value;

Value object_or_empty(std::string_view text) {
  auto v = base::codec::parse_value(text);
  return v.ok() ? std::move(v).value() : Value::object();
}

// The secrets of a stored `secrets` text: a plain JSON object (written
// before sealing) as it is, a sealed text unsealed. Unsealing failures are
// errors: the caller must not take them for "no secrets".
base::Result<Value> read_secrets(const AppDb& db, std::string_view text,
                                          std::string_view provider) {
  if (text.empty() || text.front() == '{') return object_or_empty(text);
  auto unsealed = [&]() -> base::Result<std::string> {
    MIRVANE_TRY(key, db_sealing_key(home_of(db), /*create=*/false));
    return unseal_text(text, key);
  }();
  if (!unsealed.ok()) {
    return std::move(unsealed)
        .error()
        .context(fmt::format("the stored secrets of {} cannot be unsealed", provider));
  }
  return object_or_empty(*unsealed);
}

// True when some row holds secrets sealed under the current key: then that
// key must be found, never replaced by a new one.
base::Result<bool> any_sealed(AppDb& db) {
  MIRVANE_TRY(stmt, db.conn.cached(kAnySealed));
  MIRVANE_TRY(row, stmt.step());
  return row;
}

// The stored `secrets` text of the provider, nothing without a row.
base::Result<std::optional<std::string>> stored_secrets(AppDb& db, std::string_view provider) {
  MIRVANE_TRY(stmt, db.conn.cached(kRead));
  MIRVANE_TRY_STATUS(stmt.bind(1, provider));
  MIRVANE_TRY(row, stmt.step());
  if (!row || !stmt.is_text(3)) return std::optional<std::string>();
  return std::optional<std::string>(std::string(stmt.column_text(3)));
}

}  // namespace

namespace {

// The row of `provider`. With `strict` false a statement that fails counts
// as no row; unsealing failures are errors either way.
base::Result<std::optional<IntegrationRow>> read_row(AppDb& db, std::string_view provider,
                                                     bool strict,
                                                     std::optional<base::Error>* unsealable = nullptr) {
  auto lenient = [&](base::Error e) -> base::Result<std::optional<IntegrationRow>> {
    if (strict) return e;
    return std::optional<IntegrationRow>();
  };
  auto stmt = db.conn.cached(kRead);
  if (!stmt.ok()) return lenient(std::move(stmt).error());
  if (auto b = stmt->bind(1, provider); !b.ok()) return lenient(std::move(b).error());
  auto row = stmt->step();
  if (!row.ok()) return lenient(std::move(row).error());
  if (!*row) return std::optional<IntegrationRow>();
  if (!stmt->is_text(0) || !stmt->is_integer(1) || !stmt->is_text(2) || !stmt->is_text(3) ||
      !stmt->is_integer(4)) {
    stmt->reset();
    return lenient(base::make_error("the stored row of {} has columns of the wrong type", provider));
  }
  IntegrationRow out;
  out.provider = std::string(stmt->column_text(0));
  out.enabled = stmt->column_int(1) != 0;
  out.config_text = std::string(stmt->column_text(2));
  out.config = object_or_empty(out.config_text);
  out.updated_at = stmt->column_int(4);
  std::string secrets(stmt->column_text(3));
  stmt->reset();
  auto unsealed = read_secrets(db, secrets, provider);
  if (!unsealed.ok()) {
    if (!unsealable) return std::move(unsealed).error();
    *unsealable = std::move(unsealed).error();
    return std::optional<IntegrationRow>(std::move(out));
  }
  out.secrets = std::move(unsealed).value();
  return std::optional<IntegrationRow>(std::move(out));
}

}  // namespace

base::Result<std::optional<IntegrationRow>> db_get_integration(AppDb& db,
                                                               std::string_view provider) {
  return read_row(db, provider, /*strict=*/false);
}

base::Result<std::optional<IntegrationRow>> db_get_integration_clear(
    AppDb& db, std::string_view provider, std::optional<base::Error>& unsealable) {
  unsealable.reset();
  return read_row(db, provider, /*strict=*/false, &unsealable);
}

base::Result<std::optional<IntegrationRow>> db_read_integration(AppDb& db,
                                                                std::string_view provider) {
  return read_row(db, provider, /*strict=*/true);
}

base::Status db_put_integration(AppDb& db, std::string_view provider, bool enabled,
                                const Value& config, const Value& secrets) {
  const int64_t now = db_now_ms();
  // A value that cannot be encoded is an error here: storing "{}" in its
  // place would wipe what the row held.
  MIRVANE_TRY(config_text, base::codec::to_json(config));
  MIRVANE_TRY(secrets_text, base::codec::to_json(secrets));
  if (secrets.is_object() && secrets.as_object().empty()) {
    MIRVANE_TRY(stored, stored_secrets(db, provider));
    if (stored) {
      auto readable = read_secrets(db, *stored, provider);
      if (!readable.ok()) {
        return std::move(readable).error().context(
            fmt::format("refusing to replace the secrets of {} with empty ones", provider));
      }
    }
  }
  MIRVANE_TRY(sealed_before, any_sealed(db));
  MIRVANE_TRY(key, db_sealing_key(home_of(db), /*create=*/true, sealed_before));
  MIRVANE_TRY(sealed, seal_text(secrets_text, key));
  MIRVANE_TRY(stmt, db.conn.cached(kUpsert));
  MIRVANE_TRY_STATUS(stmt.bind(1, provider));
  MIRVANE_TRY_STATUS(stmt.bind(2, int64_t(enabled ? 1 : 0)));
  MIRVANE_TRY_STATUS(stmt.bind(3, config_text));
  MIRVANE_TRY_STATUS(stmt.bind(4, sealed));
  MIRVANE_TRY_STATUS(stmt.bind(5, now));
  return stmt.exec();
}

base::Status db_delete_integration(AppDb& db, std::string_view provider) {
  MIRVANE_TRY(stmt, db.conn.cached(kDelete));
  MIRVANE_TRY_STATUS(stmt.bind(1, provider));
  return stmt.exec();
}

}  // namespace mirvane::core
