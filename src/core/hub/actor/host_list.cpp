/*
 * Merges the relay's listing, the peer store, synced version records and the SSH configuration
 * into one ordered device list. `refresh_hosts` gathers all of it into a `HostInputs`, suspending
 * only for the relay listing, then hands it to `build_host_list`, which touches no store and
 * returns the list together with the changes it implies. Those changes are applied to the peer
 * store afterwards, and the list without SSH servers replaces the mutex-guarded published copy.
 * That copy feeds the next refresh, which falls back on it when the listing fails and no device is
 * paired.
 */
#include "core/hub/actor/host_list.h"

#include "base/runtime.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/links/remote/account_state.h"
#include "core/links/remote/local_device_name.h"
#include "core/links/remote/relay_refresh.h"
#include "core/links/ssh/ssh_json.h"
#include "core/links/sync/sync_state.h"
#include "core/model/devices/device_entry.h"
#include "core/model/process_flags.h"
#include "core/model/ssh_records/servers.h"
#include "core/model/version.h"
#include "wumbra/relay/relay_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;
namespace asio = boost::asio;

namespace {

constexpr std::string_view kPeerPrefix = "peer:";

// Checks the look-up before calling it, since calling an empty std::function throws; the other
// look-ups are guarded the same way. The key may be a peer's public key or a relay device id.
std::optional<peer::DirectStatus> direct_of(const HostInputs& in, const std::string& key) {
  return in.direct ? in.direct(key) : std::nullopt;
}

std::optional<HostVersion> version_of(const HostInputs& in, const std::string& id) {
  return in.version ? in.version(id) : std::nullopt;
}

bool server_known(const HostInputs& in, const std::string& id) { return in.is_server && in.is_server(id); }

// The `server` flag of another device: marked a server, a server by what
// it said of itself, or not one when it answered with a version while
// online; else as the peer store remembers.
bool server_flag(const HostInputs& in, HostStoreChanges& changes, const std::string& id, bool marked,
                 bool self_update, bool known_version_online) {
  // A positive sign wins over the version test below, so a self-updating device that is online
  // stays a server. The id is queued even when the store already knows it.
  if (marked || self_update) {
    changes.servers_added.push_back(id);
    return true;
  }
  if (known_version_online) {
    changes.servers_removed.push_back(id);
    return false;
  }
  return server_known(in, id);
}

// The first paired device, in stored order, that is the relay entry `e`:
// by the relay id it was recorded with, or by the marker with its device id.
const peer::Peer* matched_peer(const HostInputs& in, const wumbra::DeviceInfo& e) {
  // Both tests run on one peer before the next is tried, so an earlier peer matched by its marker
  // wins over a later one matched by its relay id.
  for (const peer::Peer& p : in.peers) {
    if (p.relay_device_id && *p.relay_device_id == e.id) return &p;
    const std::string id = peer::peer_device_id(p.public_key);
    // A peer id of "peer:abc" is looked for as the service "mirvane.id.abc"; an id without the
    // prefix can match only by its relay id.
    if (id.starts_with(kPeerPrefix) && e.publishes("mirvane.id." + id.substr(kPeerPrefix.size()))) return &p;
  }
  return nullptr;
}

// Turns one relay entry into a record, adding what the paired device and the look-ups know. It
// also notes the peer's key in `matched`, so `build_host_list` does not list that device a second
// time, and queues store updates in `changes`.
peer::Device relay_entry(const HostInputs& in, const wumbra::DeviceInfo& e, std::set<std::string>& matched,
                         HostStoreChanges& changes) {
  peer::Device d;
  d.id = e.id;
  d.app = e.app;
  d.is_self = e.is_self;
  d.via_account = true;
  d.account_online = e.online;
  const peer::Peer* m = matched_peer(in, e);
  if (m) {
    matched.insert(m->public_key);
    // An unset stored id compares unequal too, so a peer found by its marker gets its relay id
    // recorded, and one whose id already agrees causes no write.
    if (!e.is_self && m->relay_device_id != e.id) changes.relay_ids.emplace_back(m->public_key, e.id);
  }
  // Names are chosen in order: this device keeps the relay's name, then the peer's alias, then the
  // alias stored for the relay id, then the relay's name.
  if (e.is_self) {
    d.name = e.name;
  } else if (m && m->alias) {
    d.name = *m->alias;
  } else if (auto alias = in.alias ? in.alias(e.id) : std::nullopt) {
    d.name = *alias;
  } else {
    d.name = e.name;
  }
  d.shares = e.is_self ? in.share_mode == 1 : (e.publishes("zorbel") || e.publishes("mirvane.host"));
  if (m) d.peer = *m;
  // A pending pairing is attached to the record but does not count as confirmed, so an online
  // device publishing "mirvane.host" without "zorbel" still requires pairing until the pairing
  // completes.
  const bool confirmed_peer = m && !m->pending;
  d.requires_pairing = e.online && d.shares && !e.publishes("zorbel") && !confirmed_peer && !e.is_self;
  d.direct = m ? direct_of(in, m->public_key) : std::nullopt;
  // Direct status is looked up by public key first; the relay id is tried only when that gives
  // nothing or no peer matched.
  if (!d.direct) d.direct = direct_of(in, e.id);
  d.relay_rtt = in.relay_rtt ? in.relay_rtt(e.id) : std::nullopt;
  d.last_seen_at = e.last_seen_at;
  // Returns before `server_flag`, so this device's own entry never queues a change to the store's
  // server marks.
  if (e.is_self) {
    d.version = std::string(kVersion);
    d.self_update = in.server_install;
    d.server = in.server_install;
    return d;
  }
  if (auto v = version_of(in, e.id)) {
    d.version = v->version;
    d.self_update = v->self_update;
  }
  // The version may come from an earlier exchange, so it counts against a server mark only while
  // the device is online; an offline device keeps what the store remembers.
  d.server = server_flag(in, changes, e.id, e.publishes("mirvane.server"), d.self_update,
                         d.version.has_value() && e.online);
  return d;
}

// Stands in when no relay entry is marked as this device; the id is "self" unless a relay identity
// is known.
peer::Device this_device(const HostInputs& in) {
  peer::Device d;
  d.id = in.self_relay_id.value_or("self");
  d.name = local_device_name();
  d.app = "mirvane";
  d.is_self = true;
  d.shares = in.share_mode == 1;
  d.version = std::string(kVersion);
  d.self_update = in.server_install;
  d.server = in.server_install;
  return d;
}

// Describes a paired device that no relay entry claimed. It shares only if a direct status exists
// and says so, and with no relay presence to consult, any known version counts as an answer when
// the server flag is decided.
peer::Device unseen_peer(const HostInputs& in, const peer::Peer& p, HostStoreChanges& changes) {
  peer::Device d;
  d.id = peer::peer_device_id(p.public_key);
  d.name = p.alias ? *p.alias : p.name;
  d.app = "mirvane";
  d.direct = direct_of(in, p.public_key);
  d.shares = d.direct && d.direct->share;
  d.peer = p;
  if (auto v = version_of(in, d.id)) {
    d.version = v->version;
    d.self_update = v->self_update;
  }
  d.server = server_flag(in, changes, d.id, false, d.self_update, d.version.has_value());
  return d;
}

void append_ssh(const HostInputs& in, std::vector<codec::Value>& list) {
  for (const auto& [id, name] : in.servers) {
    peer::Device s;
    s.id = ssh_device_id(id);
    s.name = name;
    s.shares = true;
    s.ssh = true;
    list.push_back(s.serialize());
  }
}

struct Published {
  std::mutex mu;
  std::vector<codec::Value> list;
};
Published& published() {
  // Allocated once and never deleted, so the list and its mutex stay usable while other statics
  // are destroyed at exit.
  static auto* p = new Published;
  return *p;
}

}  // namespace

HostRefresh build_host_list(const HostInputs& in) {
  HostRefresh r;
  // A failed listing with no paired device to list says nothing new: the
  // published list stays.
  if (in.listing_failed && in.peers.empty()) {
    // `publish` stays unset here, which tells `refresh_hosts` to leave the shared copy alone; the
    // SSH servers are still appended, as the published list does not hold them.
    r.list = in.published;
    append_ssh(in, r.list);
    return r;
  }
  std::set<std::string> matched;
  std::vector<peer::Device> devices;
  if (in.relay && !in.listing_failed)
    for (const wumbra::DeviceInfo& e : *in.relay) devices.push_back(relay_entry(in, e, matched, r.changes));
  if (std::none_of(devices.begin(), devices.end(), [](const peer::Device& d) { return d.is_self; }))
    devices.push_back(this_device(in));
  for (const peer::Peer& p : in.peers)
    if (!matched.count(p.public_key)) devices.push_back(unseen_peer(in, p, r.changes));
  for (const peer::Device& d : devices) r.list.push_back(d.serialize());
  // The copy must be taken before `append_ssh`; otherwise the fallback above would append the SSH
  // servers to a list that already has them.
  r.publish = r.list;
  append_ssh(in, r.list);
  return r;
}

asio::awaitable<std::vector<codec::Value>> refresh_hosts() {
  HostInputs in;
  // The account's devices, listed on the agent task pool.
  if (auto client = remote::relay_client(); client.ok()) {
    auto [failure, listed] = co_await asio::co_spawn(base::agent_runtime().executor(),
                                                     wumbra::relay_list_devices(*client),
                                                     asio::as_tuple(asio::use_awaitable));
    // A thrown exception arrives as `failure` and an ordinary error inside `listed`; both only set
    // the flag, so neither escapes the refresh.
    if (!failure && listed.ok())
      in.relay = std::move(*listed);
    else
      in.listing_failed = true;
  } else {
    // Without a client the listing counts as empty, not failed, so the list is rebuilt and
    // published even when no device is paired.
    in.relay.emplace();
  }
  peer::PeerStore& store = peer::peer_store();
  in.peers = store.snapshot().peers;
  in.share_mode = store.share_mode();
  if (auto self = remote::relay_device_identity()) in.self_relay_id = self->second;
  in.server_install = is_server_build();
  in.servers = ssh_server_names();
  in.published = published_hosts();
  in.alias = [&store](const std::string& id) { return store.alias(id); };
  in.direct = [&store](const std::string& key) { return store.direct_status(key); };
  in.version = [](const std::string& id) -> std::optional<HostVersion> {
    auto v = sync_device_version(id);
    if (!v) return std::nullopt;
    return HostVersion{v->version, v->self_update};
  };
  in.is_server = [&store](const std::string& id) { return store.is_server(id); };
  in.relay_rtt = [](const std::string& id) { return remote::relay_rtt_recent(id); };
  HostRefresh r = build_host_list(in);
  for (const auto& [key, relay_id] : r.changes.relay_ids) store.set_relay_device_id(key, relay_id);
  for (const std::string& id : r.changes.servers_added) store.add_server(id);
  for (const std::string& id : r.changes.servers_removed) store.remove_server(id);
  if (r.publish) {
    auto& p = published();
    // The lock covers only the swap; it is taken after the co_await, so it is never held across a
    // suspension.
    std::lock_guard lock(p.mu);
    p.list = std::move(*r.publish);
  }
  co_return std::move(r.list);
}

std::vector<codec::Value> published_hosts() {
  auto& p = published();
  std::lock_guard lock(p.mu);
  return p.list;
}

std::set<std::string, std::less<>> paired_device_ids() {
  std::set<std::string, std::less<>> ids;
  for (const peer::Peer& p : peer::peer_store().snapshot().peers) ids.insert(peer::peer_device_id(p.public_key));
  return ids;
}

}  // namespace mirvane::core
