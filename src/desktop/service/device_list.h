// The desktop's reader of device lists (the "devices.list" reply and a
// snapshot's `hosts`): the service's Device entries, of which the desktop
// takes the positional array form only with 14 to 16 elements (any other
// length: "invalid length N, expected struct Device with 16 elements").
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/devices/device_entry.h"

#include <vector>

namespace mirvane::desktop {

// A JSON array of devices; the first entry that fails fails the list.
base::Result<std::vector<core::peer::Device>> desktop_devices_from_json_value(base::codec::Value value);

}  // namespace mirvane::desktop
