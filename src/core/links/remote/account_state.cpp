/*
 * Keeps the device's relay credential in memory and on disk, and drives what depends on it: the
 * relay client, hosting, tickets and the sharing setting. One process-wide state under a single
 * mutex holds the record, the cached client and the hosting slot. Installing a credential takes a
 * second, outer lock, saves the file first and only then replaces the held record. Neither mutex
 * is recursive, so the state lock must be released before calling hosting code or another accessor
 * here.
 */
#include "core/links/remote/account_state.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/db/sealing.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/peer_tickets.h"
#include "core/links/peer/relay_road.h"
#include "core/model/process_flags.h"
#include "core/links/remote/relay_hosting.h"
#include "core/links/remote/relay_refresh.h"
#include "platform/env/env.h"
#include "wumbra/relay/e2e_stream.h"
#include "wumbra/relay/relay_connect.h"

#include <cstdlib>
#include <mutex>

namespace mirvane::core::remote {

namespace codec = base::codec;

namespace {

constexpr char kNotSignedIn[] = "this Mirvane is not signed in (Settings \u2192 Cloud account)";
// The account site when MIRVANE_SITE_URL does not name another.
constexpr char kDefaultSiteUrl[] = "https://account.mirvane.app";

// The credential values the client was built from, kept beside it so that a changed credential is
// noticed by comparison.
struct ClientCache {
  std::string server, device_id, device_token;
  wumbra::RelayClientRef client;
};

struct RemoteState {
  // Guards every other field. Where the installation lock is needed too, that one is taken first.
  std::mutex mu;
  std::optional<Account> held;
  std::optional<ClientCache> client_cache;
  HostSlot host;
};

RemoteState& state() {
  // Allocated once and never destroyed, so threads still running at process exit can go on locking
  // it.
  static auto& s = *new RemoteState;
  return s;
}

// Installs serialise: the file and `held` always come from one install.
std::mutex& install_mu() {
  static std::mutex mu;
  return mu;
}

codec::Value optional_text(const std::optional<std::string>& s) {
  return s ? codec::Value(*s) : codec::Value();
}

}  // namespace

codec::Value host_status_json(const HostStatus& s) {
  switch (s.kind) {
    case HostStatus::Kind::off:
      return codec::Value("Off");
    case HostStatus::Kind::on:
      return codec::Value("On");
    // Leaves the switch for the object form below, the only one that carries a text.
    case HostStatus::Kind::failed:
      break;
  }
  codec::Value v = codec::Value::object();
  v.set("Failed", codec::Value(s.text));
  return v;
}

codec::Value account_status_json(const AccountStatus& s) {
  codec::Value v = codec::Value::object();
  v.set("server", codec::Value(s.server));
  v.set("device_id", codec::Value(s.device_id));
  v.set("account", optional_text(s.account));
  v.set("host", host_status_json(s.host));
  return v;
}

std::filesystem::path credential_file_path() { return app_home_dir() / wumbra::kRelayAccountFile; }

std::optional<Account> credential_read(const std::filesystem::path& home) {
  auto record = wumbra::relay_account_load(home);
  if (!record) return std::nullopt;
  std::string& token = record->credential.device_token;
  // A token without the prefix is in the clear and is returned as it stands. Reading asks for the
  // key without creating one, since a new key could not open a token sealed earlier.
  if (token.starts_with(kSealedPrefix)) {
    auto key = db_sealing_key(home, /*create=*/false, /*sealed_values_exist=*/true);
    if (!key) return std::nullopt;
    auto plain = unseal_text(token, *key);
    if (!plain) return std::nullopt;
    token = std::move(*plain);
  }
  return record;
}

base::Status credential_save_at(const std::filesystem::path& home, const Account& account) {
  MIRVANE_TRY_STATUS(base::create_private_dir(home));
  MIRVANE_TRY(key, db_sealing_key(home, /*create=*/true));
  // Only this copy gets the sealed token. The caller's record keeps the clear one, which
  // install_locked then holds for building the relay client.
  Account sealed = account;
  MIRVANE_TRY(token, seal_text(account.credential.device_token, key));
  sealed.credential.device_token = std::move(token);
  return wumbra::relay_account_save(home, sealed);
}

base::Status credential_save(const Account& account) {
  return credential_save_at(app_home_dir(), account);
}

// Spaces go first, so that slashes hidden behind them become the end: " // " turns into "//" and
// then into an empty string.
std::string normalize_server(std::string_view server) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!server.empty() && is_space(server.front())) server.remove_prefix(1);
  while (!server.empty() && is_space(server.back())) server.remove_suffix(1);
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  return std::string(server);
}

namespace {

// Each callback asks the account state when it is called, so the road is installed once and
// follows later sign-ins and sign-outs.
peer::RelayRoad account_road() {
  peer::RelayRoad road;
  road.signed_in = [] { return signed_in(); };
  road.own_device_id = []() -> std::optional<std::string> {
    auto identity = relay_device_identity();
    if (!identity) return std::nullopt;
    return identity->second;
  };
  road.rtt_recent = [](const std::string& id) { return relay_rtt_recent(id); };
  // The lambda captures nothing, so its coroutine does not depend on the lambda object living
  // across the wait. The client stays in the coroutine frame until the stream is open.
  road.open_e2e = [](std::string relay_device_id)
      -> boost::asio::awaitable<base::Result<std::shared_ptr<wumbra::ByteStream>>> {
    auto client = relay_client();
    if (!client) co_return std::move(client).error();
    auto stream = co_await wumbra::peer_open_e2e_relay_stream(*client, std::move(relay_device_id));
    if (!stream) co_return std::move(stream).error();
    co_return std::shared_ptr<wumbra::ByteStream>(std::move(*stream));
  };
  road.restart_hosting = [] { relay_restart_hosting(); };
  return road;
}

}  // namespace

// The record is held before the road is installed and hosting restarted, because both read it. The
// refresh loop starts even when signed out.
void credential_load() {
  auto record = credential_read(app_home_dir());
  const bool have = record.has_value();
  {
    std::lock_guard lock(state().mu);
    state().held = std::move(record);
  }
  peer::relay_road_install(account_road());
  if (have) relay_restart_hosting();
  relay_refresh_loop_start();
}

namespace {

// With the installation lock held.
base::Status install_locked(std::string server, wumbra::DeviceCredential credential,
                            std::optional<std::string> account, bool host) {
  // Comes before the save, so after a failed save hosting is off while the earlier record is still
  // held.
  relay_stop_hosting();
  Account record{normalize_server(server), std::move(credential), host, std::move(account)};
  // Saved before it is held: a failure returns here with tickets and the sharing setting
  // untouched.
  MIRVANE_TRY_STATUS(credential_save(record));
  {
    std::lock_guard lock(state().mu);
    state().held = std::move(record);
  }
  peer::peer_reset_tickets();
  // Sharing turns on only by an act meant to share: a sign-in of a
  // headless server, which exists to be used from the account's devices.
  auto& store = peer::peer_store();
  // Mode 2 is undecided, 1 allowed and 0 off. An explicit 0 is therefore kept, even on a headless
  // server.
  if (host && is_server_build() && store.share_mode() == 2) store.set_share_mode(1);
  relay_restart_hosting();
  return base::ok_status();
}

}  // namespace

base::Status credential_install(std::string server, wumbra::DeviceCredential credential,
                                std::optional<std::string> account, bool host) {
  std::lock_guard install(install_mu());
  return install_locked(std::move(server), std::move(credential), std::move(account), host);
}

base::Status credential_install_if_signed_out(std::string server, wumbra::DeviceCredential credential,
                                              std::optional<std::string> account, bool host,
                                              const std::string& already) {
  std::lock_guard install(install_mu());
  // Asked under the installation lock, so of two sign-ins running at once the later one sees the
  // record of the first and gets `already`.
  if (signed_in()) return base::Error(already);
  return install_locked(std::move(server), std::move(credential), std::move(account), host);
}

base::Status credential_store_checked(
    const Account& record, const std::function<base::Status(const std::optional<Account>&)>& check) {
  std::lock_guard install(install_mu());
  // The check receives a copy and runs without the state lock, so it may call the accessors here.
  // It must not install a credential, as the installation lock is held.
  MIRVANE_TRY_STATUS(check(held_account()));
  MIRVANE_TRY_STATUS(credential_save(record));
  std::lock_guard lock(state().mu);
  state().held = record;
  return base::ok_status();
}

namespace {

// `host` of the held record, saved; whether a record is held.
base::Result<bool> set_held_host(bool host) {
  std::lock_guard lock(state().mu);
  if (!state().held) return false;
  state().held->host = host;
  MIRVANE_TRY_STATUS(credential_save(*state().held));
  return true;
}

}  // namespace

base::Status relay_set_hosting(bool enabled) {
  peer::peer_store().set_share_mode(enabled ? 1 : 0);
  MIRVANE_TRY(held, set_held_host(enabled));
  // Without a record there is nothing to host with, so only the sharing setting changes.
  if (held) relay_restart_hosting();
  return base::ok_status();
}

base::Status relay_set_sharing(peer::Sharing sharing) {
  // The record first: the store's change restarts hosting with it.
  MIRVANE_TRY(held, set_held_host(sharing == peer::Sharing::on));
  (void)held;
  peer::peer_store().set_sharing(sharing);
  return base::ok_status();
}

void sign_out() {
  relay_stop_hosting();
  {
    std::lock_guard lock(state().mu);
    state().held.reset();
    // Dropped with the record, so the cache does not keep a copy of the token after sign-out.
    state().client_cache.reset();
  }
  std::error_code ec;
  // The error code form does not throw when the file is missing or cannot be removed, so the
  // clearing below still runs.
  std::filesystem::remove(credential_file_path(), ec);
  peer::peer_reset_tickets();
  relay_direct_candidates_clear();
  relay_devices_replace({});
}

std::optional<Account> held_account() {
  std::lock_guard lock(state().mu);
  return state().held;
}

bool signed_in() {
  std::lock_guard lock(state().mu);
  return state().held.has_value();
}

std::optional<std::pair<std::string, std::string>> relay_device_identity() {
  std::lock_guard lock(state().mu);
  if (!state().held) return std::nullopt;
  return std::make_pair(state().held->server, state().held->credential.device_id);
}

std::optional<AccountStatus> account_status() {
  std::lock_guard lock(state().mu);
  if (!state().held) return std::nullopt;
  const Account& a = *state().held;
  return AccountStatus{a.server, a.credential.device_id, a.account, state().host.status};
}

HostStatus host_status() {
  std::lock_guard lock(state().mu);
  return state().host.status;
}

// The lock is held through creation, so callers arriving together share one client. A change of
// `host` or account name keeps the cached client, since only server, device id and token are
// compared. A failed creation is not cached, and the next call tries again.
base::Result<wumbra::RelayClientRef> relay_client() {
  std::lock_guard lock(state().mu);
  auto& s = state();
  if (!s.held) return base::Error(i18n_translate_owned(kNotSignedIn));
  const auto& cred = s.held->credential;
  if (s.client_cache && s.client_cache->server == s.held->server &&
      s.client_cache->device_id == cred.device_id && s.client_cache->device_token == cred.device_token)
    return s.client_cache->client;
  auto client = wumbra::relay_client_create(s.held->server, cred);
  if (!client) return base::Error(client.error().error.full());
  s.client_cache = ClientCache{s.held->server, cred.device_id, cred.device_token, *client};
  return *client;
}

std::string account_site_url() {
  std::string url = kDefaultSiteUrl;
  if (auto env = platform::env("MIRVANE_SITE_URL")) url = *env;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

void with_host_slot(const std::function<void(HostSlot&)>& fn) {
  std::lock_guard lock(state().mu);
  // Calling host_status() or another accessor from `fn` would lock the same mutex again and hang.
  fn(state().host);
}

void relay_stop_hosting() {
  // Firing the token and clearing it happen under one lock, so nobody sees a fired token still in
  // the slot. `task_end` stays, so the end of the cancelled task can still be awaited.
  with_host_slot([](HostSlot& slot) {
    if (slot.cancel) slot.cancel->fire();
    slot.cancel.reset();
    slot.status = HostStatus{};
  });
}

}  // namespace mirvane::core::remote
