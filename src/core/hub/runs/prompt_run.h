// Delivering a dispatched prompt to the thread's agent session: the task
// waits for the session (prepared beside it when new), then sends
// `session.prompt` with the attachment note. Only a failure comes back to
// the hub: the prompt is marked failed and its turn wound up; the turn's
// progress arrives through the session's events.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/hub/runs/session_prepare.h"
#include "core/model/threads/user_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace mirvane::core {

// The session a prompt goes to: known, failed before it could be made, or
// being prepared.
struct SessionHandle {
  struct Failure {
    std::string text;
  };
  std::variant<std::string, Failure, LocalTask<SessionOutcome>> session;
};

struct PromptRun {
  std::uint64_t thread = 0;
  std::string turn_id;
  UserMessage message;
  std::optional<std::string> device;
  SessionHandle session;
  // Goes in front of the message's text.
  std::string prefix;
  // "steer" or "queue".
  std::string mode;
  // The answer to the settings change last sent to the session; the prompt
  // is sent after it.
  std::shared_ptr<SettingsSent> settings_sent;
};

// Starts the delivery task beside the hub; it runs alone.
void spawn_prompt_run(const HubCtx& ctx, PromptRun run);

// A delivery failed: the front prompt of that turn, still sending, becomes
// failed with `error`, and the turn is wound up as not started.
void hub_prompt_delivery_failed(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                                const std::string& turn_id, const std::string& error);

}  // namespace mirvane::core
