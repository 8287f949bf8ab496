// Which optional Codex capabilities are switched on: the plugins Codex's
// config.toml enables (and that are in its plugin cache), the features
// `codex features list` reports on, and whether a feature is backed by a
// plugin. Both readers recognise a few fixed line shapes only; they never
// fail.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;

std::vector<std::string> codex_enabled_plugins(const std::filesystem::path& codex_home);

// Among "browser", "computer_use" and "image_generation".
std::vector<std::string> codex_enabled_features(std::string_view features_list_output);

bool codex_feature_backed(std::string_view feature, const std::vector<std::string>& plugins);

inline constexpr std::chrono::seconds kCodexFeaturesTimeout{8};

// What the catalog reports for Codex: runs `codex features list` (at most
// kCodexFeaturesTimeout; nothing when it fails) and keeps the features that
// an enabled plugin of `codex_home` backs, in the order of the list. `env`
// is applied to the command's environment.
asio::awaitable<std::vector<std::string>> codex_reported_features(
    std::filesystem::path program, std::filesystem::path codex_home,
    std::map<std::string, std::optional<std::string>> env = {});

}  // namespace zorbel
