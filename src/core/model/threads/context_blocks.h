// The context blocks at the head of the first prompt of a new agent session:
// what the program offers the agent (other devices, scheduled tasks, peers
// and bots, connectors, browser automation, the skill manual, UI cards).
// Each block opens with its tag and ends with the closing tag and a blank
// line. Agents that run Claude Code or Codex get the wording of the MCP
// tools on their command line; others get command lines of this program.
//
// Commands and names that an agent may paste into a shell are quoted for a
// POSIX shell, so a bot or path name cannot run code there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// What the blocks are built from, gathered by the dispatcher.
struct ContextInputs {
  std::uint64_t thread = 0;
  bool claude = false;
  bool codex = false;
  // The agent has the automation server in its own MCP configuration.
  bool automation_mcp = false;
  // Names of the other devices, in list order.
  std::vector<std::string> devices;
  std::string peer_name;
  // The running executable as text; none when it cannot be found.
  std::optional<std::string> executable;
  // The value of MIRVANE_HOME, when set.
  std::optional<std::string> home_var;
  bool browser_use = false;
  bool headless_browser = false;
  bool connectors = false;
  // The UI block is wanted (an ordinary thread of a desktop install).
  bool ui = false;
  std::string timezone = "UTC";
  // The path of the built-in skill manual, as text.
  std::string skill_manual;
};

// A text fit for a POSIX shell: unchanged when made only of ASCII letters,
// digits and "/._-+" (and when empty), else in single quotes with each
// single quote written '\''.
std::string cli_quote(std::string_view text);

// "MIRVANE_HOME=<quoted value> " when the value is given, else "".
std::string cli_home_prefix(const std::optional<std::string>& home_var);

std::optional<std::string> devices_block(const ContextInputs& in);
std::optional<std::string> tasks_block(const ContextInputs& in);
std::optional<std::string> peers_block(const ContextInputs& in);
std::string connectors_block(const ContextInputs& in);
std::optional<std::string> automation_block(const ContextInputs& in);
std::string skills_block(const ContextInputs& in);
std::string ui_block();

// Every block that applies, in order, joined.
std::string context_blocks(const ContextInputs& in);

}  // namespace mirvane::core
