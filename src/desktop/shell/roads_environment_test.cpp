// The shell's tests that do not attach to a service reach other devices'
// services and this computer's terminal and browser services in process.
#include "core/links/setup/roads_environment_test_support.h"

MIRVANE_SERVICE_ROADS_ENVIRONMENT();
