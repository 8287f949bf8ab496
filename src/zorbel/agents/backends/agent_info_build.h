// One agent's record of the `agents.list` answer: whether and where its
// executable is installed, its version, features, status and desktop
// application, and the install facts of the built-in agents behind them.
#pragma once

#include "zorbel/agents/catalog.h"
#include "zorbel/protocol/agent_info.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel {

// Where the newest published version of an agent is looked up.
enum class LatestKind : std::int8_t {
  none = -1,
  npm = 0,             // the recipe's npm package on the npm registry
  github_release = 1,  // the latest release of the GitHub repository `text` ("owner/name")
  text_url = 2,        // the address `text` answers the version as plain text
  json_manifest = 3,   // the address `text` answers JSON with a top-level "version"
  install_script = 4,  // the vendor's install script names its version folder
};
struct LatestSource {
  LatestKind kind = LatestKind::none;
  std::string text;
};

// The fixed install facts of a built-in agent id; empty for any other id.
struct InstallRecipe {
  LatestSource latest;
  // Names of the vendor's desktop application bundles, in search order.
  std::vector<std::string> desktop_apps;
  std::optional<std::string> npm_package;
  // The subcommand with which the installed program updates itself.
  std::optional<std::string> self_update;
  // The agent's package id in the winget catalogue (Windows only: no
  // command uses it where winget does not exist).
  std::optional<std::string> winget_id;
};
InstallRecipe agent_install_recipe(std::string_view id);

// How the agent got onto this machine, from its recipe and where its
// executable (nullopt: not found) really lives: an npm or bun global
// package, Homebrew, an application bundle, the vendor's own installer, or
// unknown; with the shell commands that update, remove or install it.
// nullopt when nothing is known.
std::optional<InstallInfo> detect_agent_install(std::string_view id,
                                                const std::optional<std::filesystem::path>& exe);

// The npm registry asked for latest versions: the user's npm setting
// (npm_config_registry, in our or the login shell's environment) when it
// is an http(s) address, else the public registry; always ending in "/".
std::string npm_registry_base();

// Whether <folder>/node_modules/<package> is a folder (a scoped package is
// two levels).
bool npm_package_dir_exists(const std::filesystem::path& folder, std::string_view package);

// A version number found in a text: two to four numeric parts, and the
// pre-release after a "-".
struct Version {
  std::vector<std::uint64_t> parts;
  std::optional<std::string> pre;
};
// The first version number in `text` that does not follow a letter or digit
// ("v" before it allowed); nullopt when there is none or a part overflows.
std::optional<Version> parse_version(std::string_view text);

// "available" when `installed` is older than `latest`, "current" when not,
// "unknown" when either is missing or holds no version number (and, for
// "cursor", when the two differ only in their pre-release).
const char* update_state(std::string_view id, const std::optional<std::string>& installed,
                         const std::optional<std::string>& latest);

// The version folder an install script puts the agent in (FINAL_DIR="…/versions/<version>…").
std::optional<std::string> version_from_install_script(std::string_view script);

// One `curl` run (found like an agent executable; at most 7 s): its output
// when it exits with code 0, else nullopt. Without `extra_args` redirects
// are followed.
boost::asio::awaitable<std::optional<std::string>> curl_fetch(std::vector<std::string> extra_args,
                                                              std::string url);

// The newest published version of a built-in agent, looked up only when
// `check_updates` is set; nullopt when it cannot be learnt.
boost::asio::awaitable<std::optional<std::string>> agent_latest_version(std::string id,
                                                                        bool builtin,
                                                                        bool check_updates);

// The name an agent record gives a protocol: "claude", "codex", "acp", and
// "oneshot" for both one-shot dialects.
const char* agent_protocol_name(ProtocolKind protocol);

inline constexpr std::chrono::seconds kAgentVersionTimeout{8};

// The command that runs `program` with `args` with its standard error joined
// to its standard output: /bin/sh only redirects, and the program and its
// arguments stay the shell's arguments, never part of its command text.
// For agents that print answers on standard error (Pi).
std::pair<std::filesystem::path, std::vector<std::string>> with_stderr_joined(
    const std::filesystem::path& program, std::vector<std::string> args);

// The first non-blank line of `<program> --version` (run for at most
// kAgentVersionTimeout), trimmed and cut to 160 characters; nullopt when the
// run fails or prints only blank lines. When its standard output is blank,
// its standard error is read instead.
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
