// The terminal view's tests attach sessions in process, over the roads to
// the terminal service and to other devices.
#include "core/links/setup/roads_environment_test_support.h"

MIRVANE_SERVICE_ROADS_ENVIRONMENT();
