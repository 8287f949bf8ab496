#include "core/links/usage/live_limits_cache.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/paths.h"

#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

void LiveLimitsCache::load_once() {
  if (loaded_) return;
  loaded_ = true;
  auto text = base::read_file(file_);
  if (!text.ok()) return;
  // Taken whole or not at all: one bad entry empties the cache, and the next
  // store replaces the file.
  auto map = codec::from_json<std::map<std::string, CachedProviderLimits>>(*text);
  if (map.ok()) map_ = std::move(*map);
}

std::optional<CachedProviderLimits> LiveLimitsCache::get(std::string_view kind) {
  std::lock_guard lock(mu_);
  load_once();
  auto it = map_.find(std::string(kind));
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void LiveLimitsCache::put(const std::string& kind, CachedProviderLimits entry) {
  std::lock_guard lock(mu_);
  load_once();
  map_[kind] = std::move(entry);
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  auto text = codec::to_json(map_);
  if (!text.ok()) return;
  (void)base::write_file_atomic(file_, *text);
}

LiveLimitsCache& LiveLimitsCache::shared() {
  static auto& cache = *new LiveLimitsCache(app_home_dir() / "usage-limits-cache.json");
  return cache;
}

}  // namespace mirvane::core
