// Asking an agent for its models: each probe starts the agent briefly, asks
// in its protocol, and stops the whole process tree before returning.
#pragma once

#include "base/result.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/json.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <vector>

namespace zorbel {

// ACP: initialize and session/new, then the models of the session reply.
boost::asio::awaitable<mirvane::base::Result<std::vector<Json>>> probe_acp_models(
    std::filesystem::path program, AgentSetup definition);
// Codex: model/list, page by page (at most 20 pages).
boost::asio::awaitable<mirvane::base::Result<std::vector<Json>>> probe_codex_models(
    std::filesystem::path program, AgentSetup definition);
// Claude Code: the models of its answer to the initialize control request
// (waited for up to 20 s); empty when it gives none.
boost::asio::awaitable<std::vector<Json>> probe_claude_models(std::filesystem::path program,
                                                              AgentSetup definition);

Json codex_model_record(const Json& entry);
std::optional<Json> claude_model_record(const Json& element);

}  // namespace zorbel
