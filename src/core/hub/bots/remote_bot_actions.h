// Bot and group actions on records that another device owns: the action is
// sent as one method call to that device's `mirvane` service, and its
// answer is laid over this hub's mirror of the device's bots, groups and
// chats. The desktop gets the same reply as for an action run here.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "base/result.h"
#include "core/model/desktop_core/action.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

// What a forwarded action uses of the world; tests give their own.
struct RemoteBotPeer {
  // One method call on the device's service.
  std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
      const std::string& device, std::string method, base::codec::Value params)>
      call;
  // Sends the thread edits still queued for the device; never fails.
  std::function<boost::asio::awaitable<void>(const std::string& device)> push_patches;
  // Copies a message's images to the device: their paths there, or the
  // error text.
  std::function<boost::asio::awaitable<std::variant<std::vector<std::filesystem::path>, std::string>>(
      const std::string& device, std::vector<std::filesystem::path> images,
      std::map<std::filesystem::path, std::string> machines)>
      send_attachments;
};

// The real peer: device calls and copies run on the agent runtime.
RemoteBotPeer remote_bot_peer_default();

// The device that owns the action's bot, group or chat; none when it is
// this device's (and for every action that never goes elsewhere).
// A bot another device answered with, kept as that device's: replaces the
// bot of the same id on that device (else goes first in the list); the
// device's chat threads of the bot take its name, and its agent and access
// when those changed. Nothing is saved. In a hub step.
void hub_upsert_bot(HubState& state, const HubCtx& ctx, const std::string& device, Bot bot);

std::optional<std::string> bot_action_owner(const HubState& state, const Action& action);

// Runs the action on `device` and applies the answer here (between awaits,
// in steps of the hub). The `act` reply {revision, instance, result}, or
// the error text.
boost::asio::awaitable<HubReply> remote_bot_action(HubCtx ctx, Action action, std::string device,
                                                   RemoteBotPeer peer);

// Starts remote_bot_action as a task of the hub; its outcome goes to
// `reply` once.
void remote_bot_action_start(const HubCtx& ctx, Action action, std::string device,
                             RemoteBotPeer peer, base::OneShotSender<HubReply> reply);

// The chat of `bot` mirrored from `device` that already holds a message:
// an unsettled one first, then the latest, then the largest id.
std::optional<uint64_t> find_remote_bot_chat(const HubState& state, const std::string& device,
                                             const std::string& bot);

// For an `act` request: when `params` is a bot or group action owned by
// another device, starts its forwarding with `reply` and returns true;
// otherwise leaves `reply` alone and returns false. On the hub's thread,
// outside its steps.
bool desktop_act_forward(const HubCtx& ctx, const base::codec::Value& params,
                         base::OneShotSender<HubReply>& reply);

}  // namespace mirvane::core
