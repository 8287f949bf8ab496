/*
 * Creates the app home first, since the lock file lives in it, then tries the lock once; only the
 * held-elsewhere error is reworded, and other failures pass through unchanged.
 */
#include "core/links/service/engine_lock.h"

#include "base/files.h"
#include "core/model/paths.h"

namespace mirvane::core {

base::Result<base::LockFile> engine_lock_acquire() {
  auto home = app_home_dir();
  if (auto s = ensure_app_home(); !s) return std::move(s).error();
  auto lock = base::LockFile::try_acquire(home / "engine.lock");
  if (!lock && base::lock_held_elsewhere(lock.error()))
    return base::make_error("A Mirvane service already owns {}", home.string());
  return lock;
}

}  // namespace mirvane::core
