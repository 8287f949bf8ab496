/*
 * Loads, stores and interprets the connector settings, which live in one integration row with the
 * API key among its secrets. Together with the account's sign-in they decide whether requests go
 * to a custom server, to the cloud or nowhere. Functions that change settings load them, store the
 * altered version and return a public view that carries a hint in place of the key. An error met
 * while opening the stored secrets travels along in Config, so that a later store refuses to
 * overwrite them.
 */
#include "core/links/connectors/pelluro_config.h"

#include "base/files.h"
#include "base/uuid.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/connectors/pelluro_sessions.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"
#include "core/links/remote/account_state.h"
#include "platform/env/env.h"

#include <cstdlib>
#include <filesystem>

namespace mirvane::core::pelluro {

constexpr auto codec_enum_names(Mode) { return std::array<std::string_view, 2>{"cloud", "custom"}; }

namespace {

constexpr std::string_view kProvider = "pelluro";
constexpr std::string_view kOpenFailed = "could not open Mirvane database";
constexpr std::string_view kSaveFailed = "could not save Pelluro integration";
constexpr std::string_view kRemoveFailed = "could not remove Pelluro integration";
constexpr std::string_view kKeyRequired = "Pelluro API key is required.";
// The connector service's key prefixes, live and test.
constexpr std::string_view kLivePrefix = "plr_live";
constexpr std::string_view kTestPrefix = "plr_test";
// The built-in origin of the account site.
constexpr std::string_view kAccountSiteOrigin = "https://account.mirvane.app";

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// A missing key, a value of another type and a parent that is no object all give an empty string,
// which the completeness check treats as not configured.
std::string string_member(const codec::Value& obj, std::string_view key) {
  const codec::Value* v = obj.is_object() ? obj.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

// The legacy settings file: strict, a repeated key fails it.
struct LegacyFile {
  // These values stand for members the file leaves out, so a file that does not mention "enabled"
  // is read as switched off.
  bool enabled = false;
  Mode mode = Mode::cloud;
  std::string base_url;
  std::string api_key;
  std::string user_id;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("PelluroConfig", defaulted("enabled", &LegacyFile::enabled),
                  defaulted("mode", &LegacyFile::mode), defaulted("base_url", &LegacyFile::base_url),
                  defaulted("api_key", &LegacyFile::api_key),
                  defaulted("user_id", &LegacyFile::user_id));
  }
};

std::filesystem::path legacy_path() { return app_home_dir() / "pelluro.json"; }

std::optional<Config> read_legacy() {
  auto text = base::read_file(legacy_path());
  if (!text.ok()) return std::nullopt;
  auto file = codec::from_json<LegacyFile>(*text);
  if (!file.ok()) return std::nullopt;
  Config c;
  c.base_url = file->base_url;
  c.api_key = file->api_key;
  c.user_id = file->user_id;
  c.enabled = file->enabled;
  // The mode in the file is not used: pelluro_load_config accepts the result only with an address
  // and a key, which is just what custom mode needs.
  c.mode = Mode::custom;
  c.saved = true;
  return c;
}

base::Error sign_in_error(std::string_view tail) {
  return base::Error("Sign in with " + std::string(kAccountSiteHost) + std::string(tail));
}

}  // namespace

// The held account comes first, and the credential under the home directory is read only when
// there is none. An empty result means signed out to everything that resolves the mode.
std::optional<Credential> pelluro_account_credential() {
  auto held = remote::held_account();
  if (!held) held = remote::credential_read(app_home_dir());
  if (!held) return std::nullopt;
  Credential c;
  c.site_url = remote::account_site_url();
  c.account_id = held->credential.account_id;
  c.device_id = held->credential.device_id;
  c.device_token = held->credential.device_token;
  c.email = held->account;
  return c;
}

// The user id is not asked for, because pelluro_save_config creates one when it is missing.
bool pelluro_custom_complete(const Config& config) {
  return !base::trim_unicode_space(config.base_url).empty() &&
         !base::trim_unicode_space(config.api_key).empty();
}

// Reports no failure to its caller: a database that cannot be opened gives default settings and
// leaves the legacy file alone. That file is consulted only when no row could be read.
Config pelluro_load_config() {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return Config{};
  std::optional<base::Error> unsealable;
  auto row = db_get_integration_clear(db.value(), kProvider, unsealable);
  if (row.ok() && row.value()) {
    const IntegrationRow& r = *row.value();
    Config c;
    c.base_url = string_member(r.config, "base_url");
    c.user_id = string_member(r.config, "user_id");
    c.api_key = string_member(r.secrets, "api_key");
    const codec::Value* mode = r.config.find("mode");
    if (mode && mode->is_string() && mode->as_string() == "custom") {
      c.mode = Mode::custom;
    } else if (mode && mode->is_string() && mode->as_string() == "cloud") {
      c.mode = Mode::cloud;
    } else {
      // A row without a recognised mode is judged by its content: address and key together mean
      // custom, anything less means cloud.
      c.mode = pelluro_custom_complete(c) ? Mode::custom : Mode::cloud;
    }
    c.enabled = r.enabled;
    c.saved = true;
    c.unsealable = std::move(unsealable);
    return c;
  }
  auto legacy = read_legacy();
  if (!legacy || !pelluro_custom_complete(*legacy)) return Config{};
  // The file is deleted only after its content is in the database. If storing fails it stays, and
  // the next load tries again; if only the deletion fails, the new row takes precedence from then
  // on.
  if (pelluro_store_config(*legacy).ok()) {
    std::error_code ec;
    std::filesystem::remove(legacy_path(), ec);
  }
  return *legacy;
}

base::Status pelluro_store_config(const Config& config) {
  // These settings came from a row whose secrets could not be opened, so writing them back would
  // destroy the stored key.
  if (config.unsealable) return base::Error(config.unsealable->full()).context(std::string(kSaveFailed));
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context(std::string(kOpenFailed));
  // A row that became unsealable since it was loaded is not replaced either.
  std::optional<base::Error> unsealable;
  auto row = db_get_integration_clear(db.value(), kProvider, unsealable);
  if (unsealable) return std::move(*unsealable).context(std::string(kSaveFailed));
  (void)row;
  codec::Value cfg = codec::Value::object();
  cfg.set("mode", config.mode == Mode::custom ? "custom" : "cloud");
  cfg.set("base_url", config.base_url);
  cfg.set("user_id", config.user_id);
  // The key is kept apart from the plain settings, so the config object never contains it.
  codec::Value secrets = codec::Value::object();
  secrets.set("api_key", config.api_key);
  auto put = db_put_integration(db.value(), kProvider, config.enabled, cfg, secrets);
  if (!put.ok()) return std::move(put).error().context(std::string(kSaveFailed));
  return {};
}

// The saved mode wins if its needs are met, otherwise the other one steps in, custom before cloud.
// Saved as cloud but signed out, with address and key present, resolves to custom; saved as custom
// without a key, but signed in, resolves to cloud.
Resolved pelluro_resolved_mode(const Config& config, bool signed_in) {
  const bool custom = pelluro_custom_complete(config);
  if (config.mode == Mode::custom && custom) return Resolved::custom;
  if (config.mode == Mode::cloud && signed_in) return Resolved::cloud;
  if (custom) return Resolved::custom;
  if (signed_in) return Resolved::cloud;
  return Resolved::none;
}

bool pelluro_effective_enabled(const Config& config, const std::optional<Credential>& credential) {
  switch (pelluro_resolved_mode(config, credential.has_value())) {
    case Resolved::custom: return config.enabled;
    // Signing in is enough to use the cloud: with nothing saved it counts as enabled, and only a
    // saved setting can switch it off.
    case Resolved::cloud: return config.saved ? config.enabled : true;
    case Resolved::none: return false;
  }
  return false;
}

bool pelluro_connectors_enabled() {
  return pelluro_effective_enabled(pelluro_load_config(), pelluro_account_credential());
}

PublicConfig pelluro_public_config(const Config& config) {
  return pelluro_public_config(config, pelluro_account_credential());
}

PublicConfig pelluro_public_config(const Config& config, const std::optional<Credential>& credential) {
  PublicConfig p;
  const Resolved mode = pelluro_resolved_mode(config, credential.has_value());
  p.configured = mode != Resolved::none;
  p.enabled = pelluro_effective_enabled(config, credential);
  p.mode = mode == Resolved::cloud ? "cloud" : mode == Resolved::custom ? "custom" : "none";
  p.signed_in = credential.has_value();
  if (credential) p.account = credential->email;
  p.cloud_url = pelluro_cloud_url(credential);
  p.custom_configured = pelluro_custom_complete(config);
  p.base_url = config.base_url;
  p.has_api_key = !config.api_key.empty();
  p.api_key_hint = pelluro_api_key_hint(config.api_key);
  p.user_id = config.user_id;
  return p;
}

std::string pelluro_api_key_hint(std::string_view api_key) {
  const std::string key = trimmed(api_key);
  if (key.empty()) return {};
  // Start offsets of each character; an ill-formed byte counts as one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < key.size();) {
    starts.push_back(i);
    char32_t c;
    // Advancing by at least one byte guarantees that the loop ends even if the decoder reports no
    // length.
    i += std::max<size_t>(1, base::utf8_decode_at(key, i, c));
  }
  const size_t n = starts.size();
  // Short keys get a fixed row of eight bullets, which gives away neither their characters nor
  // their length.
  if (n <= 8) {
    std::string bullets;
    for (int i = 0; i < 8; ++i) bullets += "\u2022";
    return bullets;
  }
  const size_t head =
      key.starts_with(kLivePrefix) || key.starts_with(kTestPrefix) ? 8 : 4;
  // The offsets turn character counts into byte positions, so no multi-byte character is cut.
  // Twelve letters "abcdefghijkl" become "abcd…ijkl"; a key with one of the two known prefixes
  // shows that prefix whole.
  return key.substr(0, starts[head]) + "\u2026" + key.substr(starts[n - 4]);
}

std::string pelluro_cloud_url(const std::optional<Credential>& credential) {
  // The environment variable comes before the account's own site, and the built-in origin is used
  // only when neither is there. Blank text or invalid UTF-8 counts as not set.
  if (auto env = platform::env("MIRVANE_CLOUD_PELLURO_URL");
      env && base::is_valid_utf8(*env) && !base::trim_unicode_space(*env).empty()) {
    std::string url = trimmed(*env);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
  }
  if (credential) return credential->site_url;
  return std::string(kAccountSiteOrigin);
}

bool pelluro_is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// Reduces an address to its bare origin, so that different spellings compare equal: trailing
// slashes, capitals in the host and an explicit port 443 under https all disappear.
base::Result<std::string> pelluro_normalize_url(std::string_view text) {
  std::string url = trimmed(text);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty()) return base::Error("Pelluro URL is required.");
  auto parsed = base::WebUrl::parse(url);
  if (!parsed.ok()) return std::move(parsed).error().context("Invalid Pelluro URL.");
  const base::WebUrl& u = *parsed;
  const std::string path = u.path();
  if (!u.username().empty() || !u.password().empty() || u.query() || u.fragment() ||
      !(path.empty() || path == "/")) {
    return base::Error(
        "Pelluro URL must be an origin without path, query, or credentials (e.g. "
        "https://pelluro.example.com).");
  }
  const bool loopback = pelluro_is_loopback_host(u.host_text());
  if (!(u.scheme() == "https" || (u.scheme() == "http" && loopback)))
    return base::Error("Pelluro URL must use HTTPS (HTTP is only allowed for localhost / 127.0.0.1).");
  return u.origin();
}

// The stored key is released only for the origin it was saved with. Otherwise entering a different
// address with a blank key would send the old key to another server.
std::optional<std::string> pelluro_stored_key_for(const Config& config, std::string_view base_url) {
  if (base::trim_unicode_space(config.api_key).empty()) return std::nullopt;
  auto given = pelluro_normalize_url(base_url);
  auto stored = pelluro_normalize_url(config.base_url);
  if (!given.ok() || !stored.ok() || *given != *stored) return std::nullopt;
  return config.api_key;
}

base::Result<PublicConfig> pelluro_save_config(const SaveInput& input) {
  Config current = pelluro_load_config();
  MIRVANE_TRY(origin, pelluro_normalize_url(input.base_url));
  std::string key = trimmed(input.api_key);
  if (key.empty()) {
    // A blank key means keeping the current one, which works only while the origin stays the same.
    auto stored = pelluro_stored_key_for(current, origin);
    if (!stored) return base::Error(std::string(kKeyRequired));
    key = *stored;
  }
  std::string user = trimmed(input.user_id);
  if (user.empty()) {
    // The stored id is kept where possible, because the service lists connections by user id and a
    // fresh one would no longer find the existing connections.
    user = base::trim_unicode_space(current.user_id).empty()
               ? "mirvane_" + base::uuid_simple(base::uuid_v4())
               : current.user_id;
  }
  Config next;
  next.base_url = origin;
  next.api_key = key;
  next.user_id = user;
  next.enabled = input.enabled.value_or(true);
  next.mode = Mode::custom;
  next.saved = true;
  // Passing the error on makes pelluro_store_config refuse, even though a new key was entered.
  next.unsealable = current.unsealable;
  MIRVANE_TRY_STATUS(pelluro_store_config(next));
  return pelluro_public_config(next);
}

base::Result<PublicConfig> pelluro_set_enabled(bool enabled) {
  Config c = pelluro_load_config();
  const auto credential = pelluro_account_credential();
  const bool custom = pelluro_custom_complete(c);
  const bool signed_in = credential.has_value();
  Mode mode;
  // The same order as in pelluro_resolved_mode, but the outcome is written back, so the mode in
  // effect at the time of the switch becomes the saved one.
  if (c.mode == Mode::custom && custom) mode = Mode::custom;
  else if (c.mode == Mode::cloud && signed_in) mode = Mode::cloud;
  else if (custom) mode = Mode::custom;
  else if (signed_in) mode = Mode::cloud;
  else return sign_in_error(" or configure Pelluro first.");
  c.mode = mode;
  c.enabled = enabled;
  c.saved = true;
  MIRVANE_TRY_STATUS(pelluro_store_config(c));
  return pelluro_public_config(c, credential);
}

base::Result<PublicConfig> pelluro_use_cloud() {
  const auto credential = pelluro_account_credential();
  if (!credential) return sign_in_error(" first.");
  Config c = pelluro_load_config();
  // The custom address, key and user id stay in the row, so the custom server can be chosen again
  // without entering them.
  c.mode = Mode::cloud;
  c.enabled = true;
  c.saved = true;
  MIRVANE_TRY_STATUS(pelluro_store_config(c));
  return pelluro_public_config(c, credential);
}

base::Status pelluro_remove_config() {
  auto db = db_open_connection(app_db_path());
  if (!db.ok()) return std::move(db).error().context(std::string(kOpenFailed));
  auto del = db_delete_integration(db.value(), kProvider);
  if (!del.ok()) return std::move(del).error().context(std::string(kRemoveFailed));
  std::error_code ec;
  // The legacy file has to go as well, or the next load would find no row and import it again.
  std::filesystem::remove(legacy_path(), ec);
  // Reached only when the row was deleted, so a failed removal leaves the remembered sessions
  // usable.
  pelluro_forget_sessions();
  return {};
}

}  // namespace mirvane::core::pelluro
