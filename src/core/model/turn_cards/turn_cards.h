// Cards that a turn's tool items leave for the user: connector
// authorizations (a connect link and the outcome of waiting for it) and
// automation prompts (a missing permission, computer or browser use off).
// Pure functions over a thread's items.
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/chat_item.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::core {

struct ConnectorConnected {
  std::optional<std::string> account;
  std::optional<std::string> add_url;
  bool operator==(const ConnectorConnected&) const = default;
};
struct ConnectorExpired {
  bool operator==(const ConnectorExpired&) const = default;
};
struct ConnectorAuthorizationFailed {
  std::string error;
  bool operator==(const ConnectorAuthorizationFailed&) const = default;
};
using ConnectorWait = std::variant<ConnectorConnected, ConnectorExpired, ConnectorAuthorizationFailed>;

struct ConnectorCard {
  std::string session_id;
  std::string connector;
  std::string title;
  std::string avatar_url;
  std::string connect_url;
  std::optional<ConnectorWait> wait;
  bool operator==(const ConnectorCard&) const = default;
};

struct ComputerPermissions {
  bool accessibility = false;
  bool screen_recording = false;
  bool operator==(const ComputerPermissions&) const = default;
};
struct ComputerUseOff {
  bool operator==(const ComputerUseOff&) const = default;
};
struct BrowserUnavailable {
  bool extension_connected = false;
  bool operator==(const BrowserUnavailable&) const = default;
};
using AutomationPrompt = std::variant<ComputerPermissions, ComputerUseOff, BrowserUnavailable>;

// The connector cards of the turn's items (`indices` into `items`, in
// that order), one per connect session in order of appearance. A card
// without a title of its own shows its connector's id.
std::vector<ConnectorCard> connector_cards_of_turn(const std::vector<ChatItem>& items,
                                                   const std::vector<size_t>& indices);
// At most one computer prompt, then at most one browser prompt.
std::vector<AutomationPrompt> automation_cards_of_turn(const std::vector<ChatItem>& items,
                                                       const std::vector<size_t>& indices);

// A finished tool's output that only the user can act on: a connector
// authorization card with a connect address, or an automation prompt.
bool tool_result_needs_user(const ToolItem& tool);

// A tool name without server prefixes, namespaces, paths and this
// program's tool prefixes.
std::string normalize_tool_name(std::string_view name);
// The shell command line runs this program ("mirvane") with `subcommand`
// as its first argument (ASCII case ignored), directly or in a `-c` script.
bool command_runs_cli_subcommand(std::string_view command, std::string_view subcommand);
bool is_connector_tool(std::string_view title, const std::optional<std::string>& detail);

// The one JSON object a text holds (the whole text, else the span from the
// first "{" to the last "}").
std::optional<base::codec::Value> json_object_of_text(std::string_view text);
// That object, else every object found scanning from each "{".
std::vector<base::codec::Value> json_objects_in_text(std::string_view text);

}  // namespace mirvane::core
