// The connector integration's settings: the `integrations` row "pelluro"
// (mode, base URL and user id in the clear, the API key sealed), the legacy
// file "pelluro.json" it replaces, the resolved mode, the on/off rule, the
// URL rules of every connector-service base URL and the public view.
//
// Every operation opens its own app database connection and reads the row,
// the environment and the account credential anew; nothing is cached. A row
// whose secrets cannot be unsealed (the sealing key is lost or locked)
// loads with its clear columns and an empty key; the legacy file is then
// not read, and every write but removal fails with the unseal error as its
// cause, so secrets that may come back are never overwritten.
#pragma once

#include "base/result.h"
#include "core/links/connectors/pelluro_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::pelluro {

enum class Mode { cloud, custom };
enum class Resolved { cloud, custom, none };

struct Config {
  std::string base_url;
  std::string api_key;
  std::string user_id;
  bool enabled = false;
  Mode mode = Mode::cloud;
  // True when the values come from the stored row (or are about to be
  // written); false for the defaults.
  bool saved = false;
  // Set when the row's secrets cannot be unsealed.
  std::optional<base::Error> unsealable;
};

// The signed-in account as the connector client uses it.
struct Credential {
  std::string site_url;  // the account site, without trailing "/"
  std::string account_id;
  std::string device_id;
  std::string device_token;
  std::optional<std::string> email;
};

// The signed-in account of this service (or of the credential file, in a
// process that holds none); nothing when signed out.
std::optional<Credential> pelluro_account_credential();

// The host of the account site, as the sign-in texts name it.
inline constexpr std::string_view kAccountSiteHost = "account.mirvane.app";

// The trimmed base URL and API key are both non-empty.
bool pelluro_custom_complete(const Config& config);

Config pelluro_load_config();
base::Status pelluro_store_config(const Config& config);
Resolved pelluro_resolved_mode(const Config& config, bool signed_in);
bool pelluro_effective_enabled(const Config& config, const std::optional<Credential>& credential);
// Whether connectors are on, from the stored settings and the sign-in
// state read now.
bool pelluro_connectors_enabled();
PublicConfig pelluro_public_config(const Config& config);
PublicConfig pelluro_public_config(const Config& config, const std::optional<Credential>& credential);
std::string pelluro_api_key_hint(std::string_view api_key);
std::string pelluro_cloud_url(const std::optional<Credential>& credential);

// The host is "localhost", "127.0.0.1" or "[::1]" as the parser writes it.
bool pelluro_is_loopback_host(std::string_view serialized_host);
// The origin of a connector-service base URL, or one of the four URL
// messages.
base::Result<std::string> pelluro_normalize_url(std::string_view text);

base::Result<PublicConfig> pelluro_save_config(const SaveInput& input);
base::Result<PublicConfig> pelluro_set_enabled(bool enabled);
base::Result<PublicConfig> pelluro_use_cloud();
base::Status pelluro_remove_config();

// The key a settings test may use for `base_url` when the form's key is
// blank: the stored key, only when `base_url` normalizes to the stored
// URL's origin, so a stored key is never sent to another server.
std::optional<std::string> pelluro_stored_key_for(const Config& config, std::string_view base_url);

}  // namespace mirvane::core::pelluro
