// Asking an agent for its models (the `agents.models` answer): each probe
// starts the agent briefly, asks in its protocol, and stops the whole
// process tree before returning. Nothing of a probe outlives its call.
#pragma once

#include "base/result.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/config.h"
#include "zorbel/agent_json.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// {"agent": name, "models": [...]} for the catalogue entry of `config` whose
// id is `name` (byte for byte). Fails with "unknown agent `<name>`" or
// "agent `<name>` is not installed"; the Codex and ACP probes' own failures
// come through, the other probes fall back to a fixed or empty list.
boost::asio::awaitable<mirvane::base::Result<Value>> spawn_agent(Config config, std::string name);

// ACP: initialize and session/new (30 s each), the session closed again when
// the agent offers that, then the models of the session reply. The agent's
// own requests are refused while the probe runs.
boost::asio::awaitable<mirvane::base::Result<std::vector<Value>>> probe_acp_models(
    std::filesystem::path program, AgentSetup definition);
// Codex: the handshake, then model/list page by page (at most 20 pages).
boost::asio::awaitable<mirvane::base::Result<std::vector<Value>>> probe_codex_models(
    std::filesystem::path program, AgentSetup definition);
// Claude Code: the models of its answer to the initialize control request
// (waited for up to 20 s); the fixed list when it gives none.
boost::asio::awaitable<std::vector<Value>> probe_claude_models(std::filesystem::path program,
                                                              AgentSetup definition);
// One-shot command-line agents: `<program> models` (15 s) read line by line
// for "zari", "cursor" and "opencode"; any other id gets an empty list
// without starting anything. Failures give an empty list.
boost::asio::awaitable<std::vector<Value>> probe_cli_models(std::filesystem::path program,
                                                           AgentSetup definition);
// `<program> --list-models` (30 s), its standard output and error read as a
// table; empty on any failure.
boost::asio::awaitable<std::vector<Value>> probe_list_models_flag(std::filesystem::path program,
                                                                 AgentSetup definition);

// What Claude Code is assumed to offer when it does not say: default, opus,
// sonnet, haiku, each as {"id","name"}.
std::vector<Value> claude_fallback_models();

// The reader of an ACP probe: routes responses to the probe's requests,
// refuses every request of the agent ("not supported", -32601) without
// waiting for the write, drops notifications. At the end of the stream the
// requests still waiting fail at once.
boost::asio::awaitable<void> acp_probe_reader(FrameReader reader, JsonRpcPeer peer);

// Starts `command`, writes `input` to its standard input and runs `read` on
// its standard output for at most `limit`; then stops the process tree.
// What `read` returned, or nullopt when the process could not start or the
// time ran out. Standard error is drained and dropped.
boost::asio::awaitable<std::optional<Value>> probe_exchange(
    const AgentCommand& command, std::string input, std::chrono::steady_clock::duration limit,
    std::function<boost::asio::awaitable<std::optional<Value>>(FrameReader&)> read);

// Claude Code's answer to the "zorbel-init" initialize request: the inner
// `response` of the first matching control_response (null when it has
// none); nullopt when the output ends first.
boost::asio::awaitable<std::optional<Value>> claude_probe_reader(FrameReader& reader);

Value codex_model_record(const Value& entry);
std::optional<Value> claude_model_record(const Value& element);

}  // namespace zorbel
