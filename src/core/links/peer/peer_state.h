// The peer registry's share of the device-state report: pending pair
// requests with their check codes, the authorization code's time left, the
// paired count, the sharing settings and everything about the device port.
// The account members and the SSH link states are filled by their owners.
#pragma once

#include "core/links/peer/peer_store.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::peer {

// A pending request as the device settings and the command line show it.
struct PairRequestView {
  std::string name;
  std::string public_key;
  std::string code;  // pairing_check_code of this device's key and the requester's

  bool operator==(const PairRequestView&) const = default;
};

struct PeerDeviceState {
  std::vector<PairRequestView> requests;
  std::optional<std::chrono::steady_clock::duration> invite_left;
  uint64_t verified = 0;
  bool hosting = false;
  bool strict = false;
  Sharing sharing = Sharing::strict;
  uint16_t default_port = 0;
  std::optional<uint16_t> configured_port;
  std::optional<uint16_t> port_override;
  std::optional<uint16_t> port;
  std::optional<std::string> listen_error;
};

// Reads each value from its owner in turn (not one atomic snapshot).
// `own_public_key` is this device's public-key text; `home` the app home.
PeerDeviceState peer_device_state(PeerStore& store, const std::string& own_public_key,
                                  const std::filesystem::path& home);

// For each server id in order, the agent link state that `link_state`
// reports for its device id ("ssh:" + id), under the server's id; servers
// without one get no entry.
template <class State>
std::map<std::string, State> ssh_link_states(
    const std::vector<std::string>& server_ids,
    const std::function<std::optional<State>(const std::string& device_id)>& link_state) {
  std::map<std::string, State> out;
  for (const auto& id : server_ids)
    if (auto s = link_state("ssh:" + id)) out.emplace(id, std::move(*s));
  return out;
}

}  // namespace mirvane::core::peer
