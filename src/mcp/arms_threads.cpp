// Devices and threads: the device list, the thread tools and the workspace
// list, on the thread operations the command line shares.
#include "device_cli/thread_feed.h"
#include "device_cli/thread_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"
#include "mcp/tool_text.h"

#include <chrono>
#include <optional>

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// How long a tool waits for a turn, ending early when the request is
// cancelled.
core::TurnWait turn_wait(const ArmCall& call) {
  core::TurnWait wait;
  wait.limit = std::chrono::minutes(10);
  wait.cancel = call.cancel.flag();
  return wait;
}

// What start_thread and send_message answer once the prompt is queued.
// The turn's outcome as the tool answers it. `lowered_access`: the access
// the new thread got when it is less than the call asked for, said in the
// answer (a member of the JSON form, a first line of the text forms).
base::Result<ToolOutput> turn_outcome_text(const ArmCall& call, uint64_t id, const std::string& turn_id,
                                           const std::optional<std::string>& lowered_access = std::nullopt) {
  if (!call.wait) {
    codec::Value v = codec::Value::object();
    v.set("thread_id", id);
    v.set("turn_id", turn_id);
    if (lowered_access) v.set("access_lowered", *lowered_access);
    return ToolOutput{pretty_json(v), {}};
  }
  MIRVANE_TRY(outcome, core::thread_ops_wait_for_turn(call.device, id, turn_id, turn_wait(call)));
  if (!outcome.finished)
    return ToolOutput{fmt::format("Thread {} is still working; read it later with get_thread.", id), {}};
  if (outcome.error)
    return ToolOutput{fmt::format("Thread {} ended with an error: {}\n\n{}", id, *outcome.error,
                                  outcome.reply),
                      {}};
  return ToolOutput{fmt::format("Thread {} replied:\n\n{}", id, outcome.reply), {}};
}

}  // namespace

base::Result<ToolOutput> arm_list_devices(const ArmCall& call) {
  // Always this machine's own list, whatever `device` says.
  MIRVANE_TRY(text, call.services.devices_text());
  return ToolOutput{std::move(text), {}};
}

base::Result<ToolOutput> arm_list_threads(const ArmCall& call) {
  MIRVANE_TRY(entries, core::thread_ops_changes(call.device, arg_flag(call.args, "all", false)));
  codec::Value list = codec::Value::array();
  for (auto& e : entries) list.push_back(std::move(e));
  return ToolOutput{pretty_json(list), {}};
}

base::Result<ToolOutput> arm_start_thread(const ArmCall& call) {
  MIRVANE_TRY(prompt, arg_message_text(call.args, "prompt"));
  core::StartOptions options{arg_optional_text(call.args, "project"),
                             arg_optional_text(call.args, "workspace"),
                             arg_optional_text(call.args, "agent"),
                             arg_optional_text(call.args, "model"),
                             arg_optional_text(call.args, "effort"),
                             arg_optional_text(call.args, "access")};
  MIRVANE_TRY(started, core::thread_ops_start(call.device, prompt, options));
  MIRVANE_TRY(out, turn_outcome_text(call, started.id, started.turn_id, started.lowered_access));
  // The caller hears when its thread got less access than it asked for.
  if (started.lowered_access && call.wait)
    out.text = "access lowered to " + *started.lowered_access + ", the calling thread's own\n" + out.text;
  return out;
}

base::Result<ToolOutput> arm_send_message(const ArmCall& call) {
  MIRVANE_TRY(id, arg_thread_id(call.args));
  MIRVANE_TRY(message, arg_message_text(call.args, "message"));
  MIRVANE_TRY(turn_id, core::thread_ops_send(call.device, id, message));
  return turn_outcome_text(call, id, turn_id);
}

base::Result<ToolOutput> arm_get_thread(const ArmCall& call) {
  MIRVANE_TRY(id, arg_thread_id(call.args));
  MIRVANE_TRY(update, core::thread_ops_fetch(call.device, id));
  std::string title = update.meta ? update.meta->title : std::string();
  return ToolOutput{"# " + title + "\nstate: " + std::string(core::thread_state_label(update.live, update.items)) +
                        "\n\n" + core::thread_ops_format_text(update.items),
                    {}};
}

base::Result<ToolOutput> arm_wait_for_turn(const ArmCall& call) {
  MIRVANE_TRY(id, arg_thread_id(call.args));
  MIRVANE_TRY(turn_id, arg_any_text(call.args, "turn_id"));
  MIRVANE_TRY(outcome, core::thread_ops_wait_for_turn(call.device, id, turn_id, turn_wait(call)));
  if (!outcome.finished) return ToolOutput{fmt::format("Thread {} is still working.", id), {}};
  codec::Value v = codec::Value::object();
  v.set("thread_id", id);
  v.set("turn_id", turn_id);
  v.set("reply", outcome.reply);
  v.set("error", outcome.error ? codec::Value(*outcome.error) : codec::Value());
  return ToolOutput{pretty_json(v), {}};
}

base::Result<ToolOutput> arm_stop_thread(const ArmCall& call) {
  MIRVANE_TRY(id, arg_thread_id(call.args));
  MIRVANE_TRY(reply, core::thread_ops_stop(call.device, id));
  (void)reply;
  return ToolOutput{"Stopped.", {}};
}

base::Result<ToolOutput> arm_list_workspaces(const ArmCall& call) {
  return pretty_output(call.services.rpc(call.device, "workspaces.list", codec::Value::object()));
}

}  // namespace mirvane::mcp
