// Tells the person about an error: one "mirvane: " line on standard error
// and, when a window is active, a modal warning titled "Mirvane" on it.
#pragma once

#include "base/error.h"

namespace mirvane::desktop {

void report_failure(const base::Error& error);

}  // namespace mirvane::desktop
