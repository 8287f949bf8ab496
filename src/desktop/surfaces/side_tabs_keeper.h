// Keeps a side area's tabs between runs in one file: reopens them once,
// when the window first knows its context, then writes them after every
// change (so a crash loses nothing written before it). A file that cannot
// be read or understood stays as it is: nothing is written over it.
//
// UI thread only.
#pragma once

#include "desktop/surfaces/side_tabs_store.h"
#include "desktop/surfaces/surface_host.h"

#include <filesystem>
#include <optional>

namespace mirvane::desktop {

class SideTabsKeeper {
 public:
  explicit SideTabsKeeper(std::filesystem::path file) : file_(std::move(file)) {}

  // The first call reopens the saved tabs in `host`; later calls do nothing.
  void restore(SurfaceHost& host);
  // Writes the host's tabs when they differ from the file's; nothing before
  // restore, nothing once the file could not be read.
  void save(const SurfaceHost& host);
  bool blocked() const { return blocked_; }

 private:
  std::filesystem::path file_;
  bool restored_ = false;
  bool blocked_ = false;
  std::optional<SavedSideArea> written_;
};

}  // namespace mirvane::desktop
