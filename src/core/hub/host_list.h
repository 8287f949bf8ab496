// The host list: the devices this device knows, as `Device` records
// (JSON objects): the relay's devices, this device, the paired devices the
// relay did not report, then the configured SSH servers. This build holds
// no relay account and no paired devices, so the list is this device
// followed by the SSH servers.
#pragma once

#include "base/codec/value.h"

#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// `servers`: (id, name) of each configured SSH server, in file order.
std::vector<base::codec::Value> build_host_list(
    const std::vector<std::pair<std::string, std::string>>& servers);

// The list with the SSH servers of ssh.json.
std::vector<base::codec::Value> refresh_hosts();

}  // namespace mirvane::core
