// Small text helpers of the thread side.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirvane::core {

// `s` with invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
// A path's text with invalid UTF-8 replaced.
inline std::string path_lossy(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

// `s` without leading and trailing Unicode white space.
std::string_view trim(std::string_view s);

// The first line of `s`: up to the first line feed, a carriage return
// before it dropped.
std::string_view first_line(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);

}  // namespace mirvane::core
