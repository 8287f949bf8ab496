// The panel's tasks reach a device's agent service in process, over the road
// to that device.
#include "core/links/setup/roads_environment_test_support.h"

MIRVANE_SERVICE_ROADS_ENVIRONMENT();
