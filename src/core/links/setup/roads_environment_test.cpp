// mirvane_core_tests open this device's services and other devices' in
// process.
#include "core/links/setup/roads_environment_test_support.h"

MIRVANE_SERVICE_ROADS_ENVIRONMENT();
