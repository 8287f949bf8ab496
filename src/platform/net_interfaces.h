// The machine's network interface addresses.
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::platform {

struct InterfaceAddress {
  std::string interface_name;
  bool ipv6 = false;
  // The first four bytes hold an IPv4 address; all sixteen an IPv6 one.
  std::array<uint8_t, 16> bytes{};
};

// Every interface's IPv4 and IPv6 unicast addresses, in the order the
// system lists them.
base::Result<std::vector<InterfaceAddress>> interface_addresses();

}  // namespace mirvane::platform
