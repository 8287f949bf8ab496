// The desktop's copy of every device's usage from the last completed
// refresh of the usage panel ("usage-snapshot-cache.json" in the app home).
#pragma once

#include "core/links/usage/usage_records.h"

#include <filesystem>
#include <vector>

namespace mirvane::core {

// The stored list, or an empty one when the file is missing, unreadable or
// fails any part of the reading rules: taken whole or not at all.
std::vector<DeviceUsageSnapshot> usage_snapshot_cache_load();
std::vector<DeviceUsageSnapshot> usage_snapshot_cache_load(const std::filesystem::path& file);

// Replaces the file whole (through a temporary file), creating its folder.
// Failures are ignored: the file is a cache the next refresh rebuilds.
void usage_snapshot_cache_save(const std::vector<DeviceUsageSnapshot>& snapshots);
void usage_snapshot_cache_save(const std::filesystem::path& file,
                               const std::vector<DeviceUsageSnapshot>& snapshots);

}  // namespace mirvane::core
