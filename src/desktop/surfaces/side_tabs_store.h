// The side area's tabs as they are kept between runs: the file previews,
// the browser's page and the kinds that reopen as they were (files, diff,
// pull request), with the active one and whether the area showed.
// Terminals and card pages are not kept: their processes and cards end
// with the window.
//
// The file is the user's: written whole (atomic replacement, owner-only),
// and one that cannot be read or understood is never written over.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct SavedSideTab {
  std::string kind;
  std::optional<std::string> device;
  // A preview's file.
  std::optional<std::string> path;
  // The browser's page.
  std::optional<std::string> url;

  bool operator==(const SavedSideTab&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SavedSideTab", required("kind", &SavedSideTab::kind),
                  optional("device", &SavedSideTab::device), optional("path", &SavedSideTab::path),
                  optional("url", &SavedSideTab::url));
  }
};

struct SavedSideArea {
  std::vector<SavedSideTab> tabs;
  // An index into `tabs`.
  std::optional<std::uint64_t> active;
  bool visible = false;

  bool operator==(const SavedSideArea&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SavedSideArea", required("tabs", &SavedSideArea::tabs),
                  optional("active", &SavedSideArea::active), defaulted("visible", &SavedSideArea::visible));
  }
};

// None when there is no file yet; an error when it cannot be read or is
// not a saved side area.
base::Result<std::optional<SavedSideArea>> load_side_area(const std::filesystem::path& file);
// Writes `area` whole (0600 for a new file).
base::Status save_side_area(const std::filesystem::path& file, const SavedSideArea& area);

}  // namespace mirvane::desktop
