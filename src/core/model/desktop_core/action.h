// A desktop action: one request to change the hub's state, sent as the
// params of the control method `act`. Externally tagged: "RefreshHosts", or
// an object with one member named after the variant whose value is the
// payload (a value, an array for pairs and triples, an object for records).
#pragma once

#include "base/codec/codec.h"
#include "core/model/desktop_core/edits.h"
#include "core/model/desktop_core/hub_event.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/user_message.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

struct Action {
  enum class Kind : uint8_t {
    Save, Announce, Detect, RefreshHosts, Enqueue, Dispatch, RemovePending, RetryPending,
    Stop, Answer, DeleteWorkspace, RemoveThread, SaveTask, DeleteTask, EnableTask, RunTask,
    Read, LoadThread, CreateBot, ImportCloudBots, SyncZariBot, DeleteZariBot, EditBotProfile,
    SaveBot, DeleteBot, BotChat, SaveGroup, SendToGroup, StopGroup,
  };
  Kind kind = Kind::RefreshHosts;
  // The thread id of the variants that name a thread.
  uint64_t thread = 0;
  // The first text of the variant (an id, a turn id, a request id).
  std::string text;
  // The second text (Answer's decision).
  std::string text2;
  // Dispatch's steer, RemoveThread's propagate, EnableTask's enabled.
  bool flag = false;
  // Detect's device.
  std::optional<std::string> device;
  std::optional<Edits> edits;
  std::optional<HubEvent> event;
  std::optional<UserMessage> message;
  std::optional<ScheduledTask> task;
  // Record variants (CreateBot ... SaveGroup): the object with the declared
  // fields, each checked for its JSON type and read in declared order; the
  // owning operations read their payload records from it.
  base::codec::Value record;

  static std::string_view kind_name(Kind k);
  static bool codec_read(base::codec::Value& v, Action& out, base::codec::Ctx& ctx);
};

// Decodes the params of `act`.
base::Result<Action> action_from_json_value(base::codec::Value v);

}  // namespace mirvane::core
