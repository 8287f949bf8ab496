#include "core/serve/control/device_admin.h"

#include "base/diag.h"
#include "base/codec/codec.h"
#include "base/codec/ctx.h"
#include "base/net/asio_names.h"
#include "core/model/version.h"
#include "core/serve/control/local_call.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/paths.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_state.h"
#include "core/links/peer/peer_store.h"
#include "core/model/process_flags.h"
#include "core/links/remote/account_road.h"
#include "core/links/remote/account_state.h"
#include "core/links/sync/sync_state.h"
#include "core/links/remote/relay_join.h"
#include "core/links/remote/relay_refresh.h"
#include "core/links/remote/script_command.h"
#include "core/links/remote/script_install.h"
#include "core/serve/control/server_invitation.h"
#include "core/links/remote/site_exchange.h"
#include "core/model/i18n/i18n.h"
#include "core/links/remote/desktop_login.h"
#include "core/links/peer/peer_pairing.h"
#include "core/links/peer/endpoints.h"
#include "core/model/rt.h"
#include "core/links/server_updater/release_index.h"
#include "core/links/server_updater/server_update.h"
#include "core/links/server_updater/updater.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/model/ssh_records/servers.h"

#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <mutex>

namespace mirvane::core::remote {

namespace codec = base::codec;

namespace {

constexpr std::array<std::string_view, 30> kMethods = {
    "devices.list",          "devices.state",         "devices.login",
    "devices.cancel_login",  "devices.complete_login", "devices.sign_out",
    "devices.join",          "devices.set_hosting",   "devices.rename",
    "devices.revoke",        "devices.measure",       "devices.invite",
    "devices.accept",        "devices.decline",       "devices.unpair",
    "devices.check",         "devices.pair",          "devices.pair_account",
    "devices.set_strict",    "devices.save_port",     "devices.ssh_test",
    "devices.ssh_save",      "devices.ssh_remove",    "devices.ssh_share",
    "devices.enroll_ssh",    "devices.script_command", "devices.latest_server_version",
    "devices.update_self",   "devices.update_remote",  "devices.set_sharing"};

constexpr std::array<std::string_view, 27> kAnswered = {
    "devices.list",        "devices.state",      "devices.login",    "devices.cancel_login",
    "devices.sign_out",    "devices.complete_login", "devices.join", "devices.set_hosting",
    "devices.rename",      "devices.revoke",     "devices.measure",  "devices.invite",
    "devices.accept",      "devices.decline",    "devices.unpair",   "devices.check",
    "devices.pair",        "devices.pair_account", "devices.set_strict", "devices.save_port",
    "devices.latest_server_version", "devices.update_self", "devices.update_remote",
    "devices.ssh_share", "devices.enroll_ssh", "devices.script_command", "devices.set_sharing"};

base::Result<std::string> required_text(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_string()) return base::Error(std::string(key) + " is required");
  return v->as_string();
}

base::Result<bool> required_enabled(const codec::Value& params) {
  const codec::Value* v = params.is_object() ? params.find("enabled") : nullptr;
  if (!v || !v->is_bool()) return base::Error("enabled is required");
  return v->as_bool();
}

std::string trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

codec::Value opt(const std::optional<std::string>& s) { return s ? codec::Value(*s) : codec::Value(); }

template <class T>
codec::Value record_value(const std::optional<T>& r) {
  if (!r) return codec::Value();
  auto v = codec::to_value(*r);
  return v ? std::move(*v) : codec::Value();
}

// The version of the store's release index, fetched at most every 10
// minutes; a failed fetch is remembered as none for as long.
struct LatestVersionCache {
  std::mutex mu;
  std::optional<std::chrono::steady_clock::time_point> fetched_at;
  std::optional<std::string> version;
};

LatestVersionCache& latest_version_cache() {
  static auto* cache = new LatestVersionCache;
  return *cache;
}

asio::awaitable<codec::Value> latest_server_version() {
  LatestVersionCache& cache = latest_version_cache();
  {
    std::lock_guard lock(cache.mu);
    if (cache.fetched_at &&
        std::chrono::steady_clock::now() - *cache.fetched_at < std::chrono::seconds(600))
      co_return opt(cache.version);
  }
  // Shown only: the index is not verified here.
  auto job = [] {
    auto index = fetch_release_index();
    return index.ok() ? parse_release_version(index->text) : std::nullopt;
  };
  auto spawned = rt_spawn(std::move(job));
  auto fetched = co_await spawned.async_wait(asio::use_awaitable);
  std::optional<std::string> version;
  if (fetched) version = std::move(*fetched);
  {
    std::lock_guard lock(cache.mu);
    cache.fetched_at = std::chrono::steady_clock::now();
    cache.version = version;
  }
  co_return opt(version);
}

// core.update on the other device's app methods service; its answer as it
// came.
asio::awaitable<base::Result<codec::Value>> update_remote(const codec::Value& params) {
  auto id = required_text(params, "id");
  if (!id) co_return std::move(id).error();
  auto client = agent_bridge_client(*id, "mirvane");
  auto rx = agent_bridge_call(client, "core.update", codec::Value::object());
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return base::Error(std::string(kAgentRuntimeStopped));
  co_return std::move(*reply);
}

// One Device record; every key written, in its order.
struct DeviceEntry {
  std::string id, name;
  std::optional<std::string> app;
  bool is_self = false, via_account = false, account_online = false, shares = false;
  std::optional<peer::Peer> paired;
  bool requires_pairing = false;
  std::optional<peer::DirectStatus> direct;
  std::optional<uint32_t> relay_rtt;
  std::optional<int64_t> last_seen_at;
  bool ssh = false;
  std::optional<std::string> version;
  bool self_update = false, server = false;

  codec::Value json() const {
    codec::Value v = codec::Value::object();
    v.set("id", codec::Value(id));
    v.set("name", codec::Value(name));
    v.set("app", opt(app));
    v.set("is_self", codec::Value(is_self));
    v.set("via_account", codec::Value(via_account));
    v.set("account_online", codec::Value(account_online));
    v.set("shares", codec::Value(shares));
    v.set("peer", record_value(paired));
    v.set("requires_pairing", codec::Value(requires_pairing));
    v.set("direct", record_value(direct));
    v.set("relay_rtt", relay_rtt ? codec::Value(uint64_t{*relay_rtt}) : codec::Value());
    v.set("last_seen_at", last_seen_at ? codec::Value(*last_seen_at) : codec::Value());
    v.set("ssh", codec::Value(ssh));
    v.set("version", opt(version));
    v.set("self_update", codec::Value(self_update));
    v.set("server", codec::Value(server));
    return v;
  }
};

asio::awaitable<base::Result<codec::Value>> sign_out_method() {
  relay_stop_hosting();
  auto client = relay_client();
  if (client) {
    auto id = (*client)->credential().device_id;
    // The relay entry may survive when the relay cannot be reached.
    (void)co_await wumbra::relay_remove_device(*client, std::move(id));
  }
  sign_out();
  co_return codec::Value();
}

asio::awaitable<base::Result<codec::Value>> rename_method(const codec::Value& params) {
  auto id_param = required_text(params, "id");
  if (!id_param) co_return std::move(id_param).error();
  auto name_param = required_text(params, "name");
  if (!name_param) co_return std::move(name_param).error();
  const std::string id = *id_param;
  const std::string name = trim(*name_param);
  auto identity = relay_device_identity();
  const bool self = id == "self" || (identity && identity->second == id);
  if (!self) {
    peer::peer_store().set_alias(id, name);
    co_return codec::Value();
  }
  peer::peer_store().set_device_name(name);
  auto client = relay_client();
  if (client) {
    auto renamed = co_await wumbra::relay_rename_device(*client, (*client)->credential().device_id, name);
    if (!renamed) co_return base::Error(renamed.error().error.full());
  }
  auto list = relay_devices_snapshot();
  for (auto& d : list)
    if (d.is_self) {
      d.name = name;
      break;
    }
  relay_devices_replace(std::move(list));
  co_return codec::Value();
}

asio::awaitable<base::Result<codec::Value>> revoke_method(const codec::Value& params) {
  auto id = required_text(params, "id");
  if (!id) co_return std::move(id).error();
  auto client = relay_client();
  if (!client) co_return std::move(client).error();
  auto removed = co_await wumbra::relay_remove_device(*client, *id);
  if (!removed) co_return base::Error(removed.error().error.full());
  peer::peer_store().remove_server(*id);
  co_return codec::Value();
}

// The flag is false only when given as JSON false (host), true only as
// JSON true (force).
bool flag(const codec::Value& params, std::string_view key, bool fallback) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_bool()) return fallback;
  return v->as_bool();
}

std::optional<std::string> sharing_refusal() { return account_sharing_refusal(); }

// The Offer of a pairing: name, public_key, code.
codec::Value offer_value(const peer::PairingResult& paired) {
  codec::Value offer = codec::Value::object();
  offer.set("name", codec::Value(paired.name));
  offer.set("public_key", codec::Value(paired.public_key));
  offer.set("code", codec::Value(paired.code));
  return offer;
}

asio::awaitable<base::Result<codec::Value>> complete_login_method(const codec::Value& params) {
  auto code = required_text(params, "code");
  if (!code) co_return std::move(code).error();
  auto state = required_text(params, "state");
  if (!state) co_return std::move(state).error();
  const bool host = flag(params, "host", true);
  const bool force = flag(params, "force", false);
  const bool shares = host && is_server_build();
  // Both refusals come before the exchange, which registers a relay device.
  const std::string already = i18n_translate_owned("already signed in; sign out first");
  if (!force && signed_in()) co_return base::Error(already);
  if (shares)
    if (auto refused = sharing_refusal()) co_return base::Error(std::move(*refused));
  auto exchanged = co_await account_site_exchange(std::move(*code), std::move(*state));
  if (!exchanged) co_return std::move(exchanged).error();
  if (!force && signed_in()) co_return base::Error(already);
  if (force) {
    if (auto old = relay_client()) {
      auto id = (*old)->credential().device_id;
      (void)co_await wumbra::relay_remove_device(*old, std::move(id));
    }
  }
  auto job = rt_spawn([e = std::move(*exchanged), host, shares]() mutable -> base::Status {
                     MIRVANE_TRY_STATUS(credential_install(e.server, e.credential, e.account, host));
                     if (shares) {
                       auto allowed = peer::peer_store().allow_account_devices();
                       if (!allowed) return base::Status(std::move(allowed).error());
                     }
                     return base::ok_status();
                   });
  auto installed = co_await job.async_wait(asio::use_awaitable);
  if (!installed) co_return base::Error("the agent runtime stopped");
  if (!installed->ok()) co_return std::move(*installed).error();
  auto status = account_status();
  if (!status) co_return base::Error("failed to save account");
  co_return account_status_json(*status);
}

// Each SSH server's agent link under the server's id: "Connecting",
// "Connected", or {"Failed": text}; servers without a link are left out.
codec::Value ssh_connections_value() {
  std::vector<std::string> ids;
  {
    auto servers = ssh_servers_load();
    for (const auto& s : servers.content().servers) ids.push_back(s.id);
  }
  const std::function<std::optional<LinkState>(const std::string&)> lookup = [](const std::string& device) {
    return agent_bridge_client_state(device);
  };
  codec::Value out = codec::Value::object();
  for (auto& [id, state] : peer::ssh_link_states<LinkState>(ids, lookup)) {
    switch (state.kind) {
      case LinkState::Kind::Connecting: out.set(id, codec::Value("Connecting")); break;
      case LinkState::Kind::Ready: out.set(id, codec::Value("Connected")); break;
      case LinkState::Kind::Failed: {
        codec::Value failed = codec::Value::object();
        failed.set("Failed", codec::Value(state.text));
        out.set(id, std::move(failed));
        break;
      }
    }
  }
  return out;
}

}  // namespace

bool is_device_admin_method(std::string_view method) {
  for (auto m : kMethods)
    if (m == method) return true;
  return false;
}

bool device_admin_answers(std::string_view method) {
  for (auto m : kAnswered)
    if (m == method) return true;
  return false;
}

codec::Value device_service_state() {
  auto& store = peer::peer_store();
  const auto p = peer::peer_device_state(store, peer::load_or_create_identity().public_key, app_home_dir());
  codec::Value v = codec::Value::object();
  auto status = account_status();
  v.set("account", status ? account_status_json(*status) : codec::Value());
  v.set("login", login_status_json());
  codec::Value requests = codec::Value::array();
  for (const auto& r : p.requests) {
    codec::Value e = codec::Value::object();
    e.set("name", codec::Value(r.name));
    e.set("public_key", codec::Value(r.public_key));
    e.set("code", codec::Value(r.code));
    requests.push_back(std::move(e));
  }
  v.set("requests", std::move(requests));
  if (p.invite_left) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*p.invite_left).count();
    codec::Value left = codec::Value::object();
    left.set("secs", codec::Value(uint64_t(ns / 1000000000)));
    left.set("nanos", codec::Value(uint64_t(ns % 1000000000)));
    v.set("invite_left", std::move(left));
  } else {
    v.set("invite_left", codec::Value());
  }
  v.set("verified", codec::Value(p.verified));
  v.set("hosting", codec::Value(p.hosting));
  v.set("strict", codec::Value(p.strict));
  v.set("sharing", codec::Value(std::string(peer::sharing_word(p.sharing))));
  v.set("ssh_connections", ssh_connections_value());
  v.set("default_port", codec::Value(uint64_t{p.default_port}));
  auto port = [](const std::optional<uint16_t>& x) { return x ? codec::Value(uint64_t{*x}) : codec::Value(); };
  v.set("configured_port", port(p.configured_port));
  v.set("port_override", port(p.port_override));
  v.set("port", port(p.port));
  v.set("listen_error", opt(p.listen_error));
  return v;
}

namespace {

// The version a device last reported and whether it is a headless server,
// keeping the store's servers set in step: a device that updates itself is
// one; a device that reported a version while reachable is not; else the
// set decides.
void fill_version(DeviceEntry& d, bool server_marker, bool reachable) {
  auto& store = peer::peer_store();
  const auto cached = sync_device_version(d.id);
  if (cached) {
    d.version = cached->version;
    d.self_update = cached->self_update;
  }
  if (server_marker || d.self_update) {
    d.server = true;
    store.add_server(d.id);
  } else if (d.version && reachable) {
    d.server = false;
    store.remove_server(d.id);
  } else {
    d.server = store.is_server(d.id);
  }
}

}  // namespace

asio::awaitable<base::Result<codec::Value>> build_device_list() {
  auto& store = peer::peer_store();
  std::vector<DeviceEntry> out;
  std::vector<std::string> covered;  // public keys an account entry stands for
  bool self_listed = false;
  auto client = relay_client();
  std::optional<base::Result<std::vector<wumbra::DeviceInfo>>> fetched;
  if (client) {
    auto listed = co_await wumbra::relay_list_devices(*client);
    if (listed) fetched.emplace(std::move(*listed));
    else fetched.emplace(base::Error(listed.error().error.full()));
  }
  const auto peers = store.snapshot().peers;
  // A relay that does not answer hides only the account's devices while
  // paired devices can still be listed.
  if (fetched && !fetched->ok() && peers.empty()) co_return std::move(*fetched).error();
  if (fetched && fetched->ok()) {
    const auto& listed = **fetched;
    relay_devices_replace(listed);
    for (const auto& info : listed) {
      DeviceEntry d;
      d.id = info.id;
      d.name = info.name;
      d.app = info.app;
      d.is_self = info.is_self;
      d.via_account = true;
      d.account_online = info.online;
      d.last_seen_at = info.last_seen_at;
      d.paired = paired_for_account_device(info, peers);
      if (d.paired) {
        covered.push_back(d.paired->public_key);
        if (!info.is_self) store.set_relay_device_id(d.paired->public_key, info.id);
      }
      d.direct = store.direct_status(d.paired ? d.paired->public_key : info.id);
      if (info.is_self) {
        self_listed = true;
        d.shares = store.share_mode() == 1;
        d.version = kVersion;
        d.server = d.self_update = is_server_build();
      } else {
        if (d.paired && d.paired->alias) d.name = *d.paired->alias;
        else if (auto alias = store.alias(info.id)) d.name = *alias;
        fill_version(d, info.publishes("mirvane.server"), info.online);
        // A paired device says itself whether it serves this one; the relay's
        // markers speak only for the account's devices.
        d.shares = info.publishes("zorbel") || info.publishes("mirvane.host") ||
                   (d.paired && d.direct && d.direct->share);
        d.relay_rtt = relay_rtt_recent(info.id);
      }
      d.requires_pairing = account_device_requires_pairing(info, d.paired);
      out.push_back(std::move(d));
    }
  }
  if (!self_listed) {
    DeviceEntry self;
    auto identity = relay_device_identity();
    self.id = identity ? identity->second : "self";
    self.name = local_device_name();
    self.app = "mirvane";
    self.is_self = true;
    self.shares = store.share_mode() == 1;
    self.version = kVersion;
    self.server = self.self_update = is_server_build();
    out.push_back(std::move(self));
  }
  for (const auto& p : peers) {
    if (std::find(covered.begin(), covered.end(), p.public_key) != covered.end()) continue;
    DeviceEntry d;
    d.id = peer::peer_device_id(p.public_key);
    d.name = p.alias ? *p.alias : p.name;
    d.app = "mirvane";
    d.paired = p;
    d.direct = store.direct_status(p.public_key);
    d.shares = d.direct && d.direct->share;
    fill_version(d, false, true);
    out.push_back(std::move(d));
  }
  codec::Value list = codec::Value::array();
  for (const auto& d : out) list.push_back(d.json());
  co_return list;
}

asio::awaitable<base::Result<codec::Value>> device_admin_dispatch(std::string method,
                                                                  codec::Value params) {
  if (!is_device_admin_method(method))
    co_return base::Error("unknown device administration method '" + method + "'");
  if (method == "devices.list") co_return co_await build_device_list();
  if (method == "devices.state") co_return device_service_state();
  if (method == "devices.cancel_login") {
    login_cancel();
    co_return codec::Value();
  }
  if (method == "devices.login") co_return co_await desktop_login_start();
  if (method == "devices.sign_out") co_return co_await sign_out_method();
  if (method == "devices.set_hosting") {
    auto enabled = required_enabled(params);
    if (!enabled) co_return std::move(enabled).error();
    auto job = rt_spawn([on = *enabled] { return relay_set_hosting(on); });
    auto set = co_await job.async_wait(asio::use_awaitable);
    if (!set) co_return base::Error("the agent runtime stopped");
    if (!set->ok()) co_return std::move(*set).error();
    co_return codec::Value();
  }
  if (method == "devices.set_sharing") {
    auto word = required_text(params, "sharing");
    if (!word) co_return std::move(word).error();
    auto sharing = peer::sharing_from_word(*word);
    if (!sharing)
      co_return base::Error(i18n_translate_fmt("sharing is on, off or strict, not `{word}`", {{"word", *word}}));
    auto job = rt_spawn([sharing = *sharing] { return relay_set_sharing(sharing); });
    auto set = co_await job.async_wait(asio::use_awaitable);
    if (!set) co_return base::Error("the agent runtime stopped");
    if (!set->ok()) co_return std::move(*set).error();
    co_return codec::Value(std::string(peer::sharing_word(*sharing)));
  }
  if (method == "devices.complete_login") co_return co_await complete_login_method(params);
  if (method == "devices.join") {
    auto server = required_text(params, "server");
    if (!server) co_return std::move(server).error();
    auto code = required_text(params, "code");
    if (!code) co_return std::move(code).error();
    auto joined = co_await relay_join(std::move(*server), std::move(*code), /*running_service=*/true);
    if (!joined) co_return std::move(joined).error();
    co_return codec::Value(std::move(*joined));
  }
  if (method == "devices.invite") co_return codec::Value(peer::peer_new_authorization_code());
  if (method == "devices.accept" || method == "devices.decline" || method == "devices.unpair" ||
      method == "devices.check") {
    auto key = required_text(params, "key");
    if (!key) co_return std::move(key).error();
    auto& store = peer::peer_store();
    if (method == "devices.accept") {
      auto accepted = co_await peer::peer_accept_request(std::move(*key));
      if (!accepted) co_return std::move(accepted).error();
    } else if (method == "devices.decline") {
      for (const auto& r : store.pending_requests())
        if (r.public_key == *key) base::diag("pairing refused", {{"device", r.name}});
      store.decline_requests(*key);
    } else if (method == "devices.unpair") {
      auto unpaired = co_await peer::peer_unpair(std::move(*key));
      if (!unpaired) co_return std::move(unpaired).error();
      codec::Value v = codec::Value::object();
      v.set("name", codec::Value(unpaired->name));
      v.set("told", codec::Value(unpaired->told));
      co_return v;
    } else {
      const bool accepted = co_await peer::peer_check_pair_acceptance(std::move(*key));
      co_return codec::Value(accepted);
    }
    co_return codec::Value();
  }
  if (method == "devices.pair") {
    auto code = required_text(params, "code");
    if (!code) co_return std::move(code).error();
    auto paired = co_await peer::peer_pair_command(std::move(*code));
    if (!paired) co_return std::move(paired).error();
    co_return offer_value(*paired);
  }
  if (method == "devices.pair_account") {
    auto id = required_text(params, "id");
    if (!id) co_return std::move(id).error();
    auto paired = co_await peer::peer_pair_with_account_device(std::move(*id));
    if (!paired) co_return std::move(paired).error();
    co_return offer_value(*paired);
  }
  if (method == "devices.set_strict") {
    auto enabled = required_enabled(params);
    if (!enabled) co_return std::move(enabled).error();
    peer::peer_store().set_strict(*enabled);
    co_return codec::Value();
  }
  if (method == "devices.save_port") {
    std::optional<uint16_t> port;
    if (!params.is_null()) {
      if (!params.is_u64() || params.as_u64() > 65535)
        co_return base::Error("invalid value: " + codec::describe(params) + ", expected a port from 0 to 65535");
      if (params.as_u64() != 0) port = static_cast<uint16_t>(params.as_u64());
    }
    auto job = rt_spawn([port] { return peer::peer_port_save(port); });
    auto saved = co_await job.async_wait(asio::use_awaitable);
    if (!saved) co_return base::Error("the agent runtime stopped");
    if (!saved->ok()) co_return std::move(*saved).error();
    co_return codec::Value();
  }
  if (method == "devices.rename") co_return co_await rename_method(params);
  if (method == "devices.revoke") co_return co_await revoke_method(params);
  if (method == "devices.measure") {
    co_await relay_measure();
    co_return codec::Value();
  }
  if (method == "devices.latest_server_version") co_return co_await latest_server_version();
  if (method == "devices.update_self") {
    auto outcome = co_await server_updater_status();
    if (!outcome.ok()) co_return std::move(outcome).error();
    co_return codec::to_value(*outcome);
  }
  if (method == "devices.update_remote") co_return co_await update_remote(params);
  if (method == "devices.ssh_share") co_return co_await ssh_share_method(std::move(params));
  if (method == "devices.enroll_ssh") co_return co_await enroll_ssh_method(std::move(params));
  if (method == "devices.script_command") {
    auto platform = script_platform_from_params(params);
    if (!platform) co_return std::move(platform).error();
    auto command = script_install_command(*platform);
    if (!command) co_return std::move(command).error();
    ScriptCommand reply;
    reply.command = std::move(*command);
    co_return codec::to_value(reply);
  }
  co_return base::Error(unknown_method(method));
}

std::optional<std::string> account_sharing_refusal() {
  auto& store = peer::peer_store();
  if (store.share_mode() == 0 || store.strict())
    return i18n_translate_owned("this server's sharing settings do not allow access by account devices");
  return std::nullopt;
}

}  // namespace mirvane::core::remote
