// The `integrations` table: one row per provider (`jovix`, `pelluro`,
// `brindlow`, `zari_bot`) with its settings in the clear and its secrets
// sealed (see sealing.h). Each client opens a handle, makes one call and
// drops it.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/db/app_db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

struct IntegrationRow {
  std::string provider;
  bool enabled = false;
  // The provider's settings; an empty object when the stored text is not JSON.
  base::codec::Value config = base::codec::Value::object();
  // The provider's secrets, unsealed.
  base::codec::Value secrets = base::codec::Value::object();
  int64_t updated_at = 0;
  // The stored `config` text as read, for keeping a copy of one that does
  // not read.
  std::string config_text;
};

// The provider's row; nothing when there is none or it cannot be read. A
// row whose sealed secrets cannot be unsealed (the key is missing, or the
// text was altered) is an error, never a row with empty secrets.
base::Result<std::optional<IntegrationRow>> db_get_integration(AppDb& db,
                                                               std::string_view provider);

// As db_get_integration, except that a row whose secrets cannot be
// unsealed comes back with its clear columns and empty secrets, the unseal
// error set in `unsealable`: the row exists, and its secrets may come back.
base::Result<std::optional<IntegrationRow>> db_get_integration_clear(
    AppDb& db, std::string_view provider, std::optional<base::Error>& unsealable);

// The provider's row, nothing when there is none; any database error is
// returned, so a writer never mistakes an unread row for an absent one.
base::Result<std::optional<IntegrationRow>> db_read_integration(AppDb& db,
                                                                std::string_view provider);

// Writes the provider's row, sealing `secrets`; the time is now. Refuses to
// replace stored secrets that cannot be unsealed with an empty object, and
// fails rather than store secrets in the clear.
base::Status db_put_integration(AppDb& db, std::string_view provider, bool enabled,
                                const base::codec::Value& config,
                                const base::codec::Value& secrets);

// Removes the provider's row; an absent row is no error.
base::Status db_delete_integration(AppDb& db, std::string_view provider);

}  // namespace mirvane::core
