// This program's roads to the services the agent bridge opens but cannot
// start itself: the sync listener, the terminal daemon and the browser host
// of this device, and other devices' services over SSH, pairing or the
// account's relay. links_init() installs them; a test program installs them
// in its set-up (roads_environment_test_support.h).
#pragma once

#include "core/links/zorbel_bridge/service_roads.h"

namespace mirvane::core {

ServiceRoads links_service_roads();

}  // namespace mirvane::core
