// Whether the connector integration can be used: its stored settings hold a
// base URL and an API key and are switched on.
#pragma once

#include "core/db/app_db.h"

namespace mirvane::core {

// From an open handle on the app database; false when the row is missing
// or does not read.
bool connectors_usable(AppDb& db);

// From the app home's database, opened for this one read; false without a
// database (nothing is created).
bool stored_connectors_usable();

}  // namespace mirvane::core
