/*
 * Reads and writes the side area's tabs as JSON, telling a file that does not exist apart from one
 * that cannot be used.
 */
#include "desktop/surfaces/side_tabs_store.h"

#include "base/files.h"

#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

base::Result<std::optional<SavedSideArea>> load_side_area(const fs::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present rather than as no
  // file yet.
  const bool there = fs::exists(fs::symlink_status(file, ec));
  // A missing file may set ec too; that is no failure here.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return base::Error("cannot look at " + file.string() + ": " + ec.message());
  if (!there) return std::optional<SavedSideArea>();
  auto text = base::read_file(file);
  if (!text.ok()) return std::move(text).error();
  auto area = base::codec::from_json<SavedSideArea>(*text);
  if (!area.ok()) return base::Error(file.string() + ": " + area.error().full());
  return std::optional<SavedSideArea>(std::move(*area));
}

base::Status save_side_area(const fs::path& file, const SavedSideArea& area) {
  auto json = base::codec::to_json(area);
  if (!json.ok()) return std::move(json).error();
  return base::write_file_atomic(file, *json, 0600);
}

}  // namespace mirvane::desktop
