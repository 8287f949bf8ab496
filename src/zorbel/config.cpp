#include "zorbel/config.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/uuid.h"
#include "platform/process.h"
#include "platform/secret_store.h"
#include "zorbel/base_names.h"
#include "zorbel/digest.h"
#include "zorbel/home.h"
#include "zorbel/hub_lookup.h"

#include <algorithm>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::Status;

namespace {

fs::path config_path() { return zorbel_home_dir() / "config.json"; }

// Where a hub secret lives: named by the hub's url and the key, scoped to
// this daemon home; its fallback file is named by a digest of both, so the
// url never becomes part of a path.
mirvane::platform::SecretRef hub_secret_ref(const std::string& url, std::string_view key) {
  std::string name = "zorbel-hub:" + std::string(key) + ":" + url;
  const std::string file = sha256_hex(name);
  fs::path home = zorbel_home_dir();
  return {name, home.string(), home / "secrets" / file};
}

// A stored secret; an empty stored value stands for a deleted one. A store
// that cannot answer sets `unreadable`.
std::optional<std::string> hub_secret_get(const std::string& url, std::string_view key,
                                          bool* unreadable = nullptr) {
  auto got = mirvane::platform::secret_get(hub_secret_ref(url, key));
  if (!got.ok()) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
  if (!*got || (*got)->empty()) return std::nullopt;
  return **got;
}

Status hub_secret_put(const std::string& url, std::string_view key,
                      const std::optional<std::string>& value) {
  auto ref = hub_secret_ref(url, key);
  if (value) {
    auto stored = mirvane::platform::secret_set(ref, *value);
    if (!stored.ok()) return std::move(stored).error();
    return {};
  }
  // Nothing to keep: clear an entry left from before, if there is one.
  auto got = mirvane::platform::secret_get(ref);
  if (got.ok() && *got && !(*got)->empty()) {
    auto cleared = mirvane::platform::secret_set(ref, "");
    if (!cleared.ok()) return std::move(cleared).error();
  }
  return {};
}

}  // namespace

Config zorbel_config_default() { return Config{}; }

Result<Config> zorbel_load_config_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec) && !ec) return zorbel_config_default();
  auto text = mirvane::base::read_file(file);
  if (!text.ok()) return std::move(text).error().context("read " + file.string());
  return mirvane::base::codec::from_json<Config>(*text).context("parse " + file.string());
}

Result<uint16_t> parse_port_text(std::string_view text) {
  auto port = mirvane::base::parse_unsigned_worded(text, 65535);
  if (!port.ok()) return std::move(port).error();
  return static_cast<uint16_t>(*port);
}

Result<std::string> config_to_text(const Config& config) {
  Config out = config;
  out.hub_url.reset();
  out.hub_token.reset();
  out.hub_pair_code.reset();
  for (auto& hub : out.hubs) {
    hub.token.reset();
    hub.pair_code.reset();
  }
  // Text that is not valid UTF-8 (a machine name, a custom agent's
  // argument) cannot be written: the error goes to the caller, never "{}" in
  // place of the file it would wipe.
  return mirvane::base::codec::to_json(out, mirvane::base::codec::Style::indented);
}

Status zorbel_config_serialize(const Config& config) {
  MIRVANE_TRY(text, config_to_text(config));
  fs::path home = zorbel_home_dir();
  // The agents' environment values (API keys among them) are stored here in
  // plain text: a home made now is the user's alone, the file always is.
  MIRVANE_TRY_STATUS(mirvane::base::create_private_dir(home));
  // A hub the saved file lists and this record no longer does was removed:
  // its token and pairing code leave the credential store with it, so a hub
  // added later under the same address starts without them.
  if (std::error_code ec; fs::exists(home / "config.json", ec)) {
    auto before = zorbel_load_config_file(home / "config.json");
    if (before.ok())
      for (const auto& old : before->hubs) {
        const bool kept = std::any_of(config.hubs.begin(), config.hubs.end(),
                                      [&](const HubLink& h) { return h.url == old.url; });
        if (kept) continue;
        MIRVANE_TRY_STATUS(hub_secret_put(old.url, "token", std::nullopt));
        MIRVANE_TRY_STATUS(hub_secret_put(old.url, "pair_code", std::nullopt));
      }
  }
  for (const auto& hub : config.hubs) {
    MIRVANE_TRY_STATUS(hub_secret_put(hub.url, "token", hub.token));
    MIRVANE_TRY_STATUS(hub_secret_put(hub.url, "pair_code", hub.pair_code));
  }
  return mirvane::base::write_secret_file_atomic(home / "config.json", text);
}

Result<Config> zorbel_load_config() {
  fs::path file = config_path();
  MIRVANE_TRY(config, zorbel_load_config_file(file));
  // Saves below keep the file's own port: ZORBEL_PORT overrides it for this
  // process only and never reaches the file.
  const uint16_t file_port = config.port;
  auto save = [&file_port](const Config& c) {
    Config stored = c;
    stored.port = file_port;
    return zorbel_config_serialize(stored);
  };
  for (auto& hub : config.hubs) {
    if (!hub.token) hub.token = hub_secret_get(hub.url, "token", &hub.token_unreadable);
    if (!hub.pair_code) hub.pair_code = hub_secret_get(hub.url, "pair_code");
  }

  if (config.hub_url) {
    std::string url = hub_url_normalized(*config.hub_url);
    config.hub_url.reset();
    auto token = std::exchange(config.hub_token, std::nullopt);
    auto pair_code = std::exchange(config.hub_pair_code, std::nullopt);
    bool known = false;
    for (const auto& hub : config.hubs) known = known || hub.url == url;
    if (!known) {
      HubLink link = hub_link_from_url(url);
      link.token = std::move(token);
      link.pair_code = std::move(pair_code);
      // A hub moved from the older single-hub keys starts at "ask", not at
      // the machine's default access (which is "full" unless changed): the
      // user never chose what that hub may do, so it gets the level that
      // asks before anything beyond reading files.
      link.access = AccessLevel::ask;
      config.hubs.push_back(std::move(link));
    }
    MIRVANE_TRY_STATUS(save(config));
  }

  if (auto value = mirvane::platform::get_env("ZORBEL_PORT")) {
    if (mirvane::base::is_valid_utf8(*value)) {
      auto port = parse_port_text(*value);
      if (!port.ok()) return std::move(port).error().context("ZORBEL_PORT");
      config.port = *port;
    }
  }

  if (config.machine_id.empty()) {
    config.machine_id = mirvane::base::uuid_hyphenated(mirvane::base::uuid_v4());
    MIRVANE_TRY_STATUS(save(config));
  }
  return config;
}

}  // namespace zorbel
