// Token use from Zari Build's per-session usage.json files, and the folders
// where Zari Build keeps its data.
#pragma once

#include "core/links/usage/usage_file_cache.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace mirvane::core {

// ZARI_HOME (when it is not blank), then <home>/.zari, then
// <agent_homes>/zari. The folders need not exist.
std::vector<std::filesystem::path> zari_home_dirs(const std::filesystem::path& home,
                                                  const std::filesystem::path& agent_homes);

// The events of one sessions/<group>/<session>/usage.json.
CachedFileUsage read_zari_usage_file(std::FILE* file, const std::filesystem::path& path);

}  // namespace mirvane::core
