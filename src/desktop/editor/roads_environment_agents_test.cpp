// The editor tests with real agents reach other devices' services and this
// computer's terminal and browser services in process, as the program
// does once it has set up its links.
#include "core/links/setup/roads_environment_test_support.h"

MIRVANE_SERVICE_ROADS_ENVIRONMENT();
