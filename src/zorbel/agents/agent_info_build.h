// One agent's record of the `agents.list` answer: whether and where its
// executable is installed, its version, features, status and desktop
// application, and the install facts of the built-in agents behind them.
#pragma once

#include "zorbel/agents/catalog.h"
#include "zorbel/protocol/agent_info.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// The fixed install facts of a built-in agent id; empty for any other id.
struct InstallRecipe {
  // Names of the vendor's desktop application bundles, in search order.
  std::vector<std::string> desktop_apps;
};
InstallRecipe agent_install_recipe(std::string_view id);

// The name an agent record gives a protocol: "claude", "codex", "acp", and
// "oneshot" for both one-shot dialects.
const char* agent_protocol_name(ProtocolKind protocol);

inline constexpr std::chrono::seconds kAgentVersionTimeout{8};

// The first non-blank line of `<program> --version` (run for at most
// kAgentVersionTimeout), trimmed and cut to 160 characters; nullopt when the
// run fails or prints only blank lines.
boost::asio::awaitable<std::optional<std::string>> agent_installed_version(
    std::filesystem::path program, std::map<std::string, std::optional<std::string>> env = {});

// The first non-blank line of a version command's output, as above.
std::optional<std::string> version_line(std::string_view output);

// A custom icon is used (trimmed) when it is plain SVG markup of at most
// 32 KiB; otherwise a line on standard error says it was ignored. Without a
// usable custom icon, the id's built-in icon (none yet ships with the
// library, so nullopt).
std::optional<std::string> agent_icon_resolve(std::string_view id,
                                              const std::optional<std::string>& custom_icon);
// The check a custom icon passes.
bool agent_icon_acceptable(std::string_view trimmed_icon);

// The record of one catalogue entry. Never fails: a missing executable or a
// failed probe only leaves its fields empty.
boost::asio::awaitable<AgentInfo> agent_info_build(AgentDef def, std::optional<std::string> icon,
                                                   bool builtin, bool check_updates);

}  // namespace zorbel
