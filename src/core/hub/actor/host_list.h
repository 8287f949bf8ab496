// The host list: the devices this device knows, as `Device` records
// (JSON objects): the relay's devices, this device, the paired devices the
// relay did not report, then the configured SSH servers. This build holds
// no relay account, so the list is this device, the paired devices, then
// the SSH servers.
#pragma once

#include "base/codec/value.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// A paired device: its id ("peer:..."), its alias or name, and whether it
// shares with this device (as its last check answered).
struct PairedHost {
  std::string id;
  std::string name;
  bool shares = false;
};

// `servers`: (id, name) of each configured SSH server, in file order;
// `paired`: the paired devices in stored order.
std::vector<base::codec::Value> build_host_list(
    const std::vector<std::pair<std::string, std::string>>& servers,
    const std::vector<PairedHost>& paired = {});

// The list with the paired devices whose pairing completed and the SSH
// servers of ssh.json.
std::vector<base::codec::Value> refresh_hosts();
// The ids of every stored paired device, pairings still pending included:
// the devices whose threads and workspaces this device keeps.
std::set<std::string, std::less<>> paired_device_ids();

}  // namespace mirvane::core
