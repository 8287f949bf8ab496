// The position the service reported in its last `act` reply: the service
// run (`instance`) and the revision the action left it at. A snapshot of
// the same run below that revision predates the action.
#pragma once

#include <cstdint>
#include <string>

namespace mirvane::desktop {

struct LastAct {
  std::string instance;
  uint64_t revision = 0;
};

}  // namespace mirvane::desktop
