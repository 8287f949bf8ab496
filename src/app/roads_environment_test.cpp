// These tests open other devices' services in process (open_device_service,
// a device's bridge client), over the roads the program installs.
#include "core/links/setup/roads_environment_test_support.h"

MIRVANE_SERVICE_ROADS_ENVIRONMENT();
