// What the peer link needs from the relay client: whether this device is
// signed in, a recent relay round trip of a device, the end-to-end stream
// to a device's "mirvane.e2e" service and the restart of relay hosting.
// The relay client installs its road once at start-up; until then (and in
// a process that never signs in) this device counts as signed out, and
// every relay branch of the peer link is skipped.
#pragma once

#include "base/result.h"
#include "wumbra/pipe/byte_stream.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::core::peer {

struct RelayRoad {
  // `relay_device_identity` gives an identity.
  std::function<bool()> signed_in;
  // This device's relay device id while signed in.
  std::function<std::optional<std::string>()> own_device_id;
  // The relay round trip of a device measured less than 180 seconds ago.
  std::function<std::optional<uint32_t>(const std::string& relay_device_id)> rtt_recent;
  // A byte stream to the device's end-to-end service; its error is the
  // user text (the relay's refusal already turned into words).
  std::function<boost::asio::awaitable<base::Result<std::shared_ptr<wumbra::ByteStream>>>(
      std::string relay_device_id)>
      open_e2e;
  std::function<void()> restart_hosting;
};

// Installs the relay's road; call once before the listener starts.
void relay_road_install(RelayRoad road);

bool relay_signed_in();
std::optional<std::string> relay_own_device_id();
std::optional<uint32_t> relay_rtt_recent(const std::string& relay_device_id);
boost::asio::awaitable<base::Result<std::shared_ptr<wumbra::ByteStream>>> relay_open_e2e(
    std::string relay_device_id);
// Restarts relay hosting when signed in; else nothing.
void relay_restart_hosting_if_signed_in();

}  // namespace mirvane::core::peer
