// Token use of two open agent tools: opencode's message table and pi's
// session logs.
#pragma once

#include "core/links/usage/usage_file_cache.h"
#include "core/links/usage/usage_records.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {

// Appends the assistant messages of one opencode database created at or
// after `since`. The database is opened read-only and never created; a lock
// is waited on for up to 5 s. Message ids in `seen` are passed over and
// every id read is added to it.
void read_opencode_usage(const std::filesystem::path& db, int64_t since, std::set<std::string>& seen,
                         std::vector<UsageEvent>& out);

// The events of one pi session log.
CachedFileUsage read_pi_usage_file(std::FILE* file, const std::filesystem::path& path);

}  // namespace mirvane::core
