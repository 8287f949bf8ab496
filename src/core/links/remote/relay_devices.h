// The devices of the user's relay account, as the relay lists them.
#pragma once

#include "wumbra/relay/records.h"

#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

using wumbra::DeviceInfo;

// A device to reach through the relay: its id and the relay connection
// settings to reach it with.
template <class Settings>
struct RelayTarget {
  std::string device_id;
  Settings relay;
};

// The account's other online installations of the program: devices that
// are not this one, are online and publish "echo"; in list order, each with
// a copy of `settings`.
template <class Settings>
std::vector<RelayTarget<Settings>> echo_relay_devices(const std::vector<DeviceInfo>& devices,
                                                      const Settings& settings) {
  std::vector<RelayTarget<Settings>> out;
  for (const auto& d : devices)
    if (!d.is_self && d.online && d.publishes("echo")) out.push_back({d.id, settings});
  return out;
}

}  // namespace mirvane::core
