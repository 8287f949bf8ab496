// The model probe of one-shot agents that have an RPC mode (Pi): the agent
// runs with "--mode rpc --no-session", is asked for its state and its
// available models on standard input, and answers with JSON lines.
#pragma once

#include "zorbel/agents/agent_setup.h"
#include "zorbel/agent_json.h"
#include "zorbel/jsonrpc.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

// The current model the agent named in its get_state answer; shared by the
// probe and its reader.
struct CurrentModelSlot {
  std::mutex mu;
  std::optional<std::string> model;
};

// Reads the agent's answers: a get_state answer (not marked failed) stores
// its model's id in `current`; the first get_available_models answer is
// returned whole. nullopt when the output ends (or fails) before it.
boost::asio::awaitable<std::optional<Value>> oneshot_probe_reader(FrameReader& reader,
                                                                 CurrentModelSlot& current);

// "provider/id" of a model object (the id from "id", else "modelId"), or the
// id alone when the provider is missing, empty or holds white space. nullopt
// when the id is missing, empty or holds white space.
std::optional<std::string> oneshot_model_id(const Value& model);

// The model records of a get_available_models answer, each
// {"id","name"[,"description"][,"default"]}, ids unique, the current model
// (marked default) moved to the front. nullopt when the answer failed or
// holds no model array.
std::optional<std::vector<Value>> oneshot_models_from_reply(const Value& reply,
                                                           const std::optional<std::string>& current);

// The probe: the RPC exchange (answer waited for up to 30 s); when it gives
// no models, the `--list-models` table.
boost::asio::awaitable<std::vector<Value>> probe_rpc_models(std::filesystem::path program,
                                                           AgentSetup definition);

}  // namespace zorbel
