// Which optional Codex capabilities are switched on: the plugins Codex's
// config.toml enables (and that are in its plugin cache), the features
// `codex features list` reports on, and whether a feature is backed by a
// plugin. Both readers recognise a few fixed line shapes only; they never
// fail.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

std::vector<std::string> codex_enabled_plugins(const std::filesystem::path& codex_home);

// Among "browser", "computer_use" and "image_generation".
std::vector<std::string> codex_enabled_features(std::string_view features_list_output);

bool codex_feature_backed(std::string_view feature, const std::vector<std::string>& plugins);

}  // namespace zorbel
