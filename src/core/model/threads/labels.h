// The texts the desktop shows for stored values: agent and access-mode
// names, project and folder names, thread titles, times, ages and token
// counts. All are pure functions of their arguments and the clock, except
// project_display_name, which reads the process-wide project-name table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// "Claude Code" for "claude" and so on; any other id unchanged.
std::string agent_display_label(std::string_view agent);

// "Auto edit", "Ask first", "Read only", else "Full access"; translated.
std::string access_mode_label(std::string_view access);

// "9:05 AM" for a stamp of today (local time), else "Mar 5, 9:05 AM";
// empty for a stamp outside the calendar. `now` defaults to the clock.
std::string format_time_label(std::int64_t stamp);
std::string format_time_label(std::int64_t stamp, std::int64_t now);

// "now", "{n}m", "{n}h", "{n}d"; translated.
std::string format_age_short(std::uint64_t stamp);
std::string format_age_short(std::uint64_t stamp, std::uint64_t now);

// "999", "1.5k", "12k", "2M".
std::string format_count_compact(std::uint64_t count);

// The last normal component of the path, or the whole path when it has
// none (empty, a root, ending in "..").
std::string folder_display_name(const std::filesystem::path& folder);

// The project's name from the project-name table, else the folder's name.
std::string project_display_name(const std::filesystem::path& folder);

// Replaces the process-wide project-name table whole.
// `names` in order: folder text, display name; a later entry for the same
// folder wins.
void project_names_replace(std::vector<std::pair<std::string, std::string>> names);

// Placeholder titles ("New thread", "Image") translated; others unchanged.
std::string display_thread_title(std::string_view title);

// <app home>/images.
std::filesystem::path app_images_dir();

}  // namespace mirvane::core
