// The live-limits cache: per agent kind, the last good live-limit reading
// and any back-off a provider imposed. One map per process, loaded from
// "usage-limits-cache.json" in the app home on first use and written back
// whole, through a temporary file, on every store.
#pragma once

#include "core/links/usage/usage_records.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

class LiveLimitsCache {
 public:
  explicit LiveLimitsCache(std::filesystem::path file) : file_(std::move(file)) {}

  // A copy of the entry of `kind` (compared byte for byte), or none.
  std::optional<CachedProviderLimits> get(std::string_view kind);
  // Replaces the entry of `kind` and rewrites the file. Failures to write
  // are ignored: the map keeps the entry either way.
  void put(const std::string& kind, CachedProviderLimits entry);

  // The process's cache on the app home's file.
  static LiveLimitsCache& shared();

 private:
  void load_once();

  std::filesystem::path file_;
  std::mutex mu_;
  bool loaded_ = false;
  std::map<std::string, CachedProviderLimits> map_;
};

}  // namespace mirvane::core
