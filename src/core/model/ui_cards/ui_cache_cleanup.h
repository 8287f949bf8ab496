// Clean-up of the app home's "ui-cache" folder: card pictures and card
// pages not used for a while are removed at desktop start; they are drawn
// again when a card needs them.
//
// Blocking (file work); callers run it off the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace mirvane::core {

inline constexpr std::chrono::hours kUiCacheUnusedFor{24 * 30};

// <app home>/ui-cache.
std::filesystem::path ui_cache_dir();

// Whether `name` is one of the cache's own files: "<16 hex>.png" (card
// pictures) or "gui-<16 hex>.html" (card pages).
bool is_ui_cache_file_name(std::string_view name);

// Marks a cache file as used now (its modification time), so that the
// clean-up keeps it.
void touch_ui_cache_file(const std::filesystem::path& path);

// Removes the cache's own regular files in `dir` last used before
// `now - unused_for`; anything else there is left alone. Returns how many
// were removed.
std::size_t prune_ui_cache(const std::filesystem::path& dir, std::filesystem::file_time_type now,
                           std::chrono::seconds unused_for = kUiCacheUnusedFor);

}  // namespace mirvane::core
