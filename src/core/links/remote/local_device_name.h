// This device's display name, as other devices and the window show it.
#pragma once

#include <string>

namespace mirvane::core {

// Signed in: this device's entry in the account's device list; else the
// name the user gave this device; else the host name; else "this
// computer". Reads the account state and the peer store; safe from any
// thread.
std::string local_device_name();

}  // namespace mirvane::core
