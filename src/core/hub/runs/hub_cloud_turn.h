// The turns that do not run through the agent daemon: a thread served by a
// cloud agent, and a bot chat answered by a webhook bot. The turn itself is
// one network exchange on the process-wide runtime that reports progress
// as it goes; a task of the hub watches it, forwards each progress event
// into the thread, and when the stream ends hands the result to the hub's
// end-of-turn step.
#pragma once

#include "core/hub/runs/send_attachments.h"

#include "core/model/threads/group_message.h"
#include "core/links/cloud_agents/reply_files.h"
#include "core/hub/actor/hub.h"
#include "core/model/threads/user_message.h"
#include "zorbel/protocol/agent_event.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// One progress event of a running cloud or webhook turn.
struct CloudTurnProgress {
  enum class Kind { TextDelta, ReasoningDelta, ToolStarted, ToolEnded, Status, Other };
  Kind kind = Kind::Other;
  std::string text;  // TextDelta, ReasoningDelta, Status
  std::string call_id, tool;  // ToolStarted, ToolEnded
  bool ok = false;  // ToolEnded
};

// The turn's own end: done, its own error, or an abnormal end of the task.
struct CloudTurnOutcome {
  enum class Kind { Succeeded, Failed, Crashed };
  // Constructors rather than aggregate initialisation: g++ 12 leaves the
  // members after the braced ones uninitialised in a coroutine frame.
  CloudTurnOutcome() = default;
  CloudTurnOutcome(Kind k, std::string e = {}, bool silent = false)
      : kind(k), error(std::move(e)), no_reply(silent) {}

  Kind kind = Kind::Succeeded;
  std::string error;
  // A webhook turn that got no reply.
  bool no_reply = false;
  // A webhook bot's answer.
  std::optional<std::string> reply;
  // The files a cloud-agent turn stored.
  std::vector<CloudTurnOutput> outputs;
};

using CloudTurnChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, CloudTurnProgress)>;
// Set to stop the turn; the turn keeps its own copy.
using CloudCancel = std::shared_ptr<std::atomic<bool>>;

// What the starting step hands the watcher.
struct CloudTurnRequest {
  enum class Kind { CloudAgent, WebhookBot };
  Kind kind = Kind::CloudAgent;
  uint64_t thread = 0;
  std::string turn_id;
  // The remote agent that answers (cloud agents).
  std::string agent_id;
  // "mirvane-" and two values of the thread (cloud agents).
  std::string session_key;
  // The prompt text ("Please look at the attached image(s)." for images
  // alone) and its images.
  std::string prompt;
  std::vector<std::filesystem::path> images;
  // The devices the images lie on, for those not on this device (cloud
  // agents): they are copied here before the turn starts.
  std::map<std::filesystem::path, std::string> attachment_machines;
  // Why they could not be, when so (the turn starts all the same).
  std::optional<std::string> attachment_error;
  // The earlier messages of the chat, oldest first (webhook bots).
  std::vector<GroupMessage> history;
};

// The exchange: runs on the runtime, sends its progress on the channel and
// returns its outcome; the end of the stream is sent for it when it
// returns.
using CloudTurnFn = std::function<boost::asio::awaitable<CloudTurnOutcome>(
    CloudTurnRequest, CloudCancel, std::shared_ptr<CloudTurnChannel>)>;

// The prompt a cloud agent gets for a message.
std::string cloud_prompt_text(const UserMessage& message);

// The agent event a progress event becomes in the thread; none for kinds
// the thread does not show.
std::optional<zorbel::AgentEvent> cloud_progress_event(const CloudTurnProgress& progress);

// The start of a turn, in a hub step: registers `cancel` for the thread
// (replacing an earlier one without cancelling it), marks the thread
// running and starts the watcher.
// A cloud agent's images held on other devices are copied here first
// through `attachments`.
void hub_cloud_turn_start(HubState& state, const HubCtx& ctx, CloudTurnRequest request,
                          CloudCancel cancel, CloudTurnFn turn,
                          AttachmentCall attachments = attachment_call_default());

// The end step: removes the thread's token, ends the turn "completed",
// "failed" or "aborted" (cancelled) in the thread with its elapsed time,
// finishes a task run it carried, and marks the thread idle.
void hub_cloud_turn_done(HubState& state, const HubCtx& ctx, const CloudTurnRequest& request,
                         const CloudTurnOutcome& outcome, uint64_t elapsed_ms, bool cancelled);

// Starts a cloud-agent turn for the thread's waiting prompt when the
// thread's bot is served by the cloud-agent service; false (nothing done)
// otherwise.
bool hub_dispatch_cloud_prompt(HubState& state, const HubCtx& ctx, uint64_t thread);

// The exchange of a webhook-bot turn: the bot's answer through the relay.
boost::asio::awaitable<CloudTurnOutcome> zari_bot_hub_turn(CloudTurnRequest request, CloudCancel cancel,
                                                           std::shared_ptr<CloudTurnChannel> channel);

// The exchange of a cloud-agent turn: the service's streamed answer.
boost::asio::awaitable<CloudTurnOutcome> brindlow_hub_turn(CloudTurnRequest request, CloudCancel cancel,
                                                           std::shared_ptr<CloudTurnChannel> channel);

}  // namespace mirvane::core
