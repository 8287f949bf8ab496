#include "zorbel/computer/app_blocklist.h"

#include "base/ascii.h"
#include "zorbel/brand.h"

#include <array>

namespace zorbel {

namespace {

constexpr std::array<std::string_view, 30> kBuiltinBlocked = {
    "com.apple.Terminal",
    "com.googlecode.iterm2",
    "com.mitchellh.ghostty",
    "dev.warp.Warp-Stable",
    "dev.warp.Warp",
    "com.github.wez.wezterm",
    "org.alacritty",
    "net.kovidgoyal.kitty",
    "co.zeit.hyper",
    "com.raphaelamorim.rio",
    "com.apple.ScriptEditor2",
    "com.apple.Automator",
    "com.apple.shortcuts",
    "com.microsoft.VSCode",
    "com.microsoft.VSCodeInsiders",
    "com.todesktop.230313mzl4w4u92",
    "com.exafunction.windsurf",
    "dev.zed.Zed",
    "com.jetbrains.*",
    "com.apple.keychainaccess",
    "com.apple.Passwords",
    "com.1password.1password",
    "com.agilebits.onepassword7",
    "com.bitwarden.desktop",
    "com.dashlane.dashlanephonefinal",
    "com.lastpass.LastPass",
    "com.apple.systempreferences",
    "com.apple.SecurityAgent",
    // Our own applications.
    "dev.mirvane.*",
    "com.mirvane.*",
};

template <typename List>
bool any_matches(const List& patterns, std::string_view bundle_id) {
  for (const auto& p : patterns)
    if (app_pattern_matches(p, bundle_id)) return true;
  return false;
}

}  // namespace

bool app_pattern_matches(std::string_view pattern, std::string_view bundle_id) {
  if (!pattern.empty() && pattern.back() == '*') {
    std::string_view prefix = pattern.substr(0, pattern.size() - 1);
    return bundle_id.size() >= prefix.size() &&
           mirvane::base::eq_ignore_ascii_case(bundle_id.substr(0, prefix.size()), prefix);
  }
  return mirvane::base::eq_ignore_ascii_case(pattern, bundle_id);
}

bool computer_app_blocked(const Config& config, std::string_view bundle_id) {
  if (any_matches(zorbel_brand().extra_blocked_apps, bundle_id)) return true;
  const ComputerConfig& user = config.computer;
  if (any_matches(user.allowed_blocked_apps, bundle_id))
    return any_matches(user.blocked_apps, bundle_id);
  if (any_matches(kBuiltinBlocked, bundle_id)) return true;
  return any_matches(user.blocked_apps, bundle_id);
}

}  // namespace zorbel
