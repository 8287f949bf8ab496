// The agent daemon's session methods as the service calls them through a
// client: create (and bring access, model and effort in line), prompt,
// close, list a folder, find a bot's working folder. Each returns at once
// with the receiver of its one outcome, except close, whose failure is only
// written to standard error.
#pragma once

#include "core/links/zorbel_bridge/client.h"
#include "core/model/threads/access_level.h"
#include "kestun/direct_message.h"
#include "zorbel/protocol/session_meta.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct SessionSettings {
  std::string agent;
  AccessLevel access = AccessLevel::read_only;
  std::vector<std::string> extra_args;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> resume;
  bool ephemeral = false;
  // The thread's place in a chain of agents asking agents, for the agent's
  // own environment; none for a thread no agent started.
  std::optional<kestun::Delegation> delegation;
};

base::OneShotReceiver<base::Result<zorbel::SessionMeta>> agent_bridge_session_create(
    std::shared_ptr<AgentBridgeClient> client, std::string name, SessionSettings settings);

AgentBridgeReceiver agent_bridge_session_prompt(const std::shared_ptr<AgentBridgeClient>& client,
                                                const std::string& session_id, const std::string& turn_id,
                                                const std::string& text, const std::string& mode);

// Ends the session's event streams at once, then asks the daemon to close it.
void agent_bridge_session_close(const std::shared_ptr<AgentBridgeClient>& client, const std::string& session_id);

// "ls -1Ap -- <folder>" on the client's machine; the daemon's exec reply.
AgentBridgeReceiver agent_bridge_list_folder(const std::shared_ptr<AgentBridgeClient>& client,
                                             const std::filesystem::path& folder);

// The working folder of a bot or group on the client's machine, created
// there when the machine can run the shell line.
base::OneShotReceiver<base::Result<std::filesystem::path>> device_bot_folder_task(
    std::shared_ptr<AgentBridgeClient> client, std::string id);

// Reading of the daemon's replies.
base::Result<zorbel::SessionMeta> session_meta_from_json(base::codec::Value value);
base::Result<std::vector<zorbel::SessionMeta>> session_meta_list_from_json(base::codec::Value value);
base::Result<std::vector<zorbel::EventEnvelope>> event_envelope_list_from_json(base::codec::Value value);

}  // namespace mirvane::core
