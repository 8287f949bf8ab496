// Peers, bots and groups: each tool hands its arguments to one of the
// operations the `peers`, `ask`, `bots` and `groups` commands share.
#include "device_cli/bot_ops.h"
#include "device_cli/group_ops.h"
#include "device_cli/peer_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

base::Result<ToolOutput> text_output(base::Result<std::string> text) {
  if (!text.ok()) return std::move(text).error();
  return ToolOutput{std::move(text).value(), {}};
}

// The `group` argument: a string names a group (resolution trims it), any
// other value names none.
core::GroupText group_arg(const codec::Value& args) { return arg_string(args, "group"); }

base::Result<ToolOutput> set_member(const ArmCall& call, bool add) {
  return text_output(core::group_ops_set_member(call.device, call.args, call.context.thread, add));
}

}  // namespace

base::Result<ToolOutput> arm_list_peers(const ArmCall& call) {
  return text_output(core::bot_ops_list(call.device));
}

base::Result<ToolOutput> arm_ask_peer(const ArmCall& call) {
  core::CallerContext caller{call.context.thread, call.context.call_chain,
                             call.context.from_agent, call.context.delegation_depth};
  // The wait ends early when the client cancels the request.
  core::AskWait how;
  how.cancel = call.cancel.flag();
  auto text = core::peer_ops_ask(call.device, call.args, caller, how);
  return text_output(std::move(text));
}

base::Result<ToolOutput> arm_create_bot(const ArmCall& call) {
  return text_output(core::bot_ops_create(call.device, call.args));
}

base::Result<ToolOutput> arm_update_bot(const ArmCall& call) {
  return text_output(core::bot_ops_update(call.device, call.args));
}

base::Result<ToolOutput> arm_delete_bot(const ArmCall& call) {
  return text_output(core::bot_ops_delete(call.device, call.args));
}

base::Result<ToolOutput> arm_list_groups(const ArmCall& call) {
  return text_output(core::group_ops_list(call.device));
}

base::Result<ToolOutput> arm_create_group(const ArmCall& call) {
  return text_output(core::group_ops_create(call.device, call.args));
}

base::Result<ToolOutput> arm_update_group(const ArmCall& call) {
  return text_output(core::group_ops_update(call.device, call.args, call.context.thread));
}

base::Result<ToolOutput> arm_add_bot_to_group(const ArmCall& call) { return set_member(call, true); }

base::Result<ToolOutput> arm_remove_bot_from_group(const ArmCall& call) {
  return set_member(call, false);
}

base::Result<ToolOutput> arm_bot_admin(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  const auto& args = call.args;
  const auto& device = call.device;
  const auto thread = call.context.thread;
  if (action == "say") {
    MIRVANE_TRY(bot, arg_required_text(args, "bot"));
    MIRVANE_TRY(message, arg_required_text(args, "message"));
    return text_output(core::bot_ops_chat(device, bot, message));
  }
  if (action == "show") {
    MIRVANE_TRY(bot, arg_required_text(args, "bot"));
    return text_output(core::bot_ops_show(device, bot));
  }
  if (action == "memory_get") {
    MIRVANE_TRY(bot, arg_required_text(args, "bot"));
    return text_output(core::bot_ops_memory_get(device, bot));
  }
  if (action == "memory_set") {
    MIRVANE_TRY(bot, arg_required_text(args, "bot"));
    MIRVANE_TRY(content, arg_any_text(args, "content"));
    return text_output(core::bot_ops_memory_set(device, bot, content));
  }
  if (action == "group_say") {
    auto group = group_arg(args);
    MIRVANE_TRY(message, arg_required_text(args, "message"));
    return text_output(core::group_ops_say(device, group, thread, message));
  }
  if (action == "group_show") return text_output(core::group_ops_show(device, group_arg(args), thread));
  if (action == "group_stop") return text_output(core::group_ops_stop(device, group_arg(args), thread));
  return base::make_error("unknown bot admin action `{}`", action);
}

}  // namespace mirvane::mcp
