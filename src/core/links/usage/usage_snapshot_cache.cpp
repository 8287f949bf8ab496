/*
 * Keeps the last collected snapshots in one JSON file under the app's home directory. Loading and
 * saving are best effort: failures are not reported, and the caller goes on without a cache.
 */
#include "core/links/usage/usage_snapshot_cache.h"

#include "base/files.h"
#include "core/model/paths.h"

#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {
std::filesystem::path cache_file() { return app_home_dir() / "usage-snapshot-cache.json"; }
}  // namespace

std::vector<DeviceUsageSnapshot> usage_snapshot_cache_load(const std::filesystem::path& file) {
  auto text = base::read_file(file);
  if (!text.ok()) return {};
  auto list = codec::from_json<std::vector<DeviceUsageSnapshot>>(*text);
  // A file that no longer parses counts as no cache, the same as a missing one.
  if (!list.ok()) return {};
  return std::move(*list);
}

std::vector<DeviceUsageSnapshot> usage_snapshot_cache_load() { return usage_snapshot_cache_load(cache_file()); }

void usage_snapshot_cache_save(const std::filesystem::path& file,
                               const std::vector<DeviceUsageSnapshot>& snapshots) {
  std::error_code ec;
  // The error code overload does not throw on a file system error; if the directory is missing,
  // the write below fails quietly.
  std::filesystem::create_directories(file.parent_path(), ec);
  auto text = codec::to_json(snapshots);
  // Returns before the write, so the earlier cache file stays in place.
  if (!text.ok()) return;
  (void)base::write_file_atomic(file, *text);
}

void usage_snapshot_cache_save(const std::vector<DeviceUsageSnapshot>& snapshots) {
  usage_snapshot_cache_save(cache_file(), snapshots);
}

}  // namespace mirvane::core
