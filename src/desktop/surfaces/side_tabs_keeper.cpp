/*
 * Loads the saved tabs into the host once and afterwards rewrites the file only when the host's
 * tabs differ from the last known copy.
 */
#include "desktop/surfaces/side_tabs_keeper.h"

namespace mirvane::desktop {

void SideTabsKeeper::restore(SurfaceHost& host) {
  if (restored_) return;
  restored_ = true;
  auto loaded = load_side_area(file_);
  if (!loaded.ok()) {
    blocked_ = true;
    return;
  }
  if (!*loaded) return;
  written_ = **loaded;
  host.restore_tabs(**loaded);
}

void SideTabsKeeper::save(const SurfaceHost& host) {
  if (!restored_ || blocked_) return;
  SavedSideArea now = host.saved_tabs();
  if (written_ == now) return;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // A failed write leaves written_ as it was, so the next save tries again.
  if (save_side_area(file_, now).ok()) written_ = std::move(now);
}

}  // namespace mirvane::desktop
