// The periodic device sync: one task for the life of the service that,
// every pass, delivers the thread deletions waiting for other devices,
// works out which devices to sync (the relay's devices that can be reached,
// the SSH servers that run the service), starts one task per SSH server
// (at most one each at a time; servers without the service are probed at
// most every 30 s), and pulls workspaces, bots, scheduled tasks and machine
// facts from every other device, up to 8 devices at once, each device's
// requests in order. It then sleeps 6 s.
#pragma once

#include "core/hub/runs/prompt_delivery.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {

inline constexpr std::chrono::seconds kSyncPassPause{6};
inline constexpr std::size_t kSyncPullsAtOnce = 8;
inline constexpr std::chrono::seconds kSshProbeSpacing{30};

// A device of the relay's list, as far as the sync filter reads it.
struct SyncRelayDevice {
  std::string id;
  std::string name;
  bool is_self = false;
  bool ssh = false;
  bool shares = false;
  bool requires_pairing = false;
  bool account_online = false;
  bool via_account = false;
  // The paired peer record, when there is one: whether it is pending.
  std::optional<bool> peer_pending;
  // The direct link, when there is one: its measured round trip.
  std::optional<std::optional<std::uint32_t>> direct_rtt_ms;
};

// Device id -> display name.
using SyncDeviceMap = std::map<std::string, std::string>;

// Adds every relay device that may be synced now.
void sync_reachable_devices(const std::vector<SyncRelayDevice>& relay, SyncDeviceMap& map);

struct SyncLoopPeer {
  // The relay's device list; none while this build carries no relay.
  std::function<std::vector<SyncRelayDevice>()> relay_devices;
  DeviceCall call;
  // Makes sure the device's thread feed is followed.
  std::function<void(const std::string& device)> follow;
};

// The SSH servers whose task runs, by device id: shared by the passes of
// one loop and the tasks they start, so a server has one task at a time.
struct SshServerTasks {
  std::mutex mu;
  std::set<std::string> running;
};

// One pass (without the pause); the SSH server tasks it starts join `ssh`.
boost::asio::awaitable<void> sync_pass(const SyncLoopPeer& peer, std::shared_ptr<SshServerTasks> ssh);

// Starts the loop on the runtime; it never ends.
void sync_loop_start(SyncLoopPeer peer);

// True when server `id` was not probed in the last 30 s; then records now.
bool ssh_probe_due(const std::string& id);

}  // namespace mirvane::core
