/*
 * Names, touches and prunes the files of the card cache. The modification time serves as the time
 * of last use: touch_ui_cache_file renews it and prune_ui_cache compares it with a cutoff. A file
 * is removed only if its name, its kind and its age all qualify.
 */
#include "core/model/ui_cards/ui_cache_cleanup.h"

#include "core/model/paths.h"

#include <string_view>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// Lower case only; an empty string passes, so callers check the length first.
bool all_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

fs::path ui_cache_dir() { return app_home_dir() / "ui-cache"; }

bool is_ui_cache_file_name(std::string_view name) {
  // 16 digits and ".png" make 20 characters; "gui-", 16 digits and ".html" make 25.
  if (name.size() == 20 && name.ends_with(".png")) return all_hex(name.substr(0, 16));
  if (name.size() == 25 && name.starts_with("gui-") && name.ends_with(".html")) return all_hex(name.substr(4, 16));
  return false;
}

void touch_ui_cache_file(const fs::path& path) {
  std::error_code ec;
  // Best effort: an error is dropped, and a missing file is not created.
  fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

std::size_t prune_ui_cache(const fs::path& dir, fs::file_time_type now, std::chrono::seconds unused_for) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  const fs::file_time_type cutoff = now - unused_for;
  for (const fs::directory_entry& entry : it) {
    if (!is_ui_cache_file_name(entry.path().filename().string())) continue;
    // A link or folder under a cache name is not ours to remove.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const fs::file_time_type used = entry.last_write_time(ec);
    // A file last used exactly at the cutoff stays, as does one whose time cannot be read.
    if (ec || used >= cutoff) continue;
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace mirvane::core
