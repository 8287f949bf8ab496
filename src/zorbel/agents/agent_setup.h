// The agent definition handed to every start of an agent process: the
// catalogue fills in the command, the session fills in its own values.
#pragma once

#include "zorbel/protocol/access_level.h"
#include "zorbel/backend_event.h"
#include "zorbel/protocol/delegation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace zorbel {

struct AgentSetup {
  std::string id;
  std::vector<std::string> commands;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  ProtocolKind protocol = ProtocolKind::acp;
  std::filesystem::path cwd;
  AccessLevel access = AccessLevel::read_only;
  std::vector<std::string> extra_args;
  std::optional<std::string> model, effort, native_id, instructions;
  std::optional<std::filesystem::path> isolation_home;
  // The session's place in a chain of agents asking agents; none for a
  // session no agent's question started.
  std::optional<SessionDelegation> delegation;
  std::uint64_t tool_output_limit = 16'384;
  std::uint64_t backend_generation = 0;
  bool ephemeral = false;
  bool clear_anthropic_env = false;
  // Given the pid of each agent process started with this setup before it
  // runs its program (ProcessSetup::on_spawned): the embedding program
  // records whose it is before the agent can start anything.
  std::function<void(pid_t)> on_spawned;
};

// A definition with that id and kind: no commands, arguments or variables,
// the system's temporary folder as working folder, access "read_only".
AgentSetup agent_setup_new(std::string id, ProtocolKind protocol);

}  // namespace zorbel
