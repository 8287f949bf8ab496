// Names of devices as the device list shows them. Pure functions.
#pragma once

#include "base/codec/value.h"

#include <string>
#include <vector>

namespace mirvane::core::peer {

// The display name of `device` from the device list `hosts` (entries as
// their JSON records: the first one whose "id" is `device` and that has a
// "name"); else an SSH server's name without its "ssh:" prefix; else the
// device id itself.
std::string device_display_name(const std::vector<base::codec::Value>& hosts, const std::string& device);

}  // namespace mirvane::core::peer
