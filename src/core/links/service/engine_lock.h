#pragma once

#include "base/lock_file.h"
#include "base/result.h"

namespace mirvane::core {

// Opens engine.lock in the app home and takes its lock without waiting.
// Errors: "cannot open {path}: {error}", "cannot lock {path}: {error}", or
// "A Mirvane service already owns {home}" when another process holds it.
base::Result<base::LockFile> engine_lock_acquire();

}  // namespace mirvane::core
