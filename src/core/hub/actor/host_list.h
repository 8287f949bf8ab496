// The host list: the devices this device knows, as `Device` records
// (JSON objects): the account's devices as the relay lists them, this
// device, the paired devices the relay did not report, then the configured
// SSH servers. A refresh never fails: what cannot be read is left out.
#pragma once

#include "base/codec/value.h"
#include "core/model/devices/peer_records.h"
#include "wumbra/relay/records.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// What a device's last `machine.info` exchange said of its program.
struct HostVersion {
  std::optional<std::string> version;
  bool self_update = false;
};

// What one refresh reads, gathered before the list is built.
struct HostInputs {
  // The relay's entries in its order; none when there is no account
  // credential or the listing failed (`listing_failed`).
  std::optional<std::vector<wumbra::DeviceInfo>> relay;
  bool listing_failed = false;
  // The paired devices in stored order, pending ones included.
  std::vector<peer::Peer> peers;
  // The peer store's share setting (1: the account's devices allowed).
  int share_mode = 0;
  // This device's relay device id while signed in.
  std::optional<std::string> self_relay_id;
  bool server_install = false;
  // (id, name) of each configured SSH server, in file order.
  std::vector<std::pair<std::string, std::string>> servers;
  // The list the last refresh published (without the SSH servers).
  std::vector<base::codec::Value> published;
  // Look-ups in the peer store and the sync records; each may be empty
  // (nothing known).
  std::function<std::optional<std::string>(const std::string& relay_id)> alias;
  std::function<std::optional<peer::DirectStatus>(const std::string& key)> direct;
  std::function<std::optional<HostVersion>(const std::string& device_id)> version;
  std::function<bool(const std::string& device_id)> is_server;
  std::function<std::optional<uint32_t>(const std::string& relay_id)> relay_rtt;
};

// What a refresh changes in the peer store.
struct HostStoreChanges {
  std::vector<std::pair<std::string, std::string>> relay_ids;  // (public key, relay device id)
  std::vector<std::string> servers_added;
  std::vector<std::string> servers_removed;
};

struct HostRefresh {
  std::vector<base::codec::Value> list;  // the whole list, SSH servers last
  std::optional<std::vector<base::codec::Value>> publish;  // none: keep the published list
  HostStoreChanges changes;
};

// Builds the list from `in` alone (no I/O).
HostRefresh build_host_list(const HostInputs& in);

// One refresh: lists the account's devices on the agent task pool, reads
// the peer store and the SSH servers, records what it learnt in the peer
// store, publishes the list and returns it. Never fails.
boost::asio::awaitable<std::vector<base::codec::Value>> refresh_hosts();

// The list the last refresh published (a copy). Thread-safe.
std::vector<base::codec::Value> published_hosts();

// The ids of every stored paired device, pairings still pending included:
// the devices whose threads and workspaces this device keeps.
std::set<std::string, std::less<>> paired_device_ids();

}  // namespace mirvane::core
