// Administration tools: thread admin, and the paired devices of this
// machine.
#include "mcp/arms.h"
#include "mcp/tool_args.h"

#include <utility>

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_thread_admin(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  MIRVANE_TRY(id, arg_thread_id(call.args));
  codec::Value p = codec::Value::object();
  p.set("id", id);
  if (action == "approve") {
    MIRVANE_TRY(request_id, arg_required_text(call.args, "request_id"));
    MIRVANE_TRY(decision, arg_required_text(call.args, "decision"));
    if (decision != "allow" && decision != "allow_session" && decision != "deny")
      return base::make_error("decision must be allow, allow_session, or deny");
    p.set("request_id", std::move(request_id));
    p.set("decision", std::move(decision));
    return pretty_output(call.services.rpc(call.device, "threads.answer", p));
  }
  if (action == "configure") {
    auto model = arg_string(call.args, "model");
    auto effort = arg_string(call.args, "effort");
    auto access = arg_string(call.args, "access");
    auto title = arg_string(call.args, "title");
    if (access && *access != "ask" && *access != "full" && *access != "edit" && *access != "read_only")
      return base::make_error("unknown access level {}", *access);
    auto null_if_empty = [](const std::string& s) { return s.empty() ? codec::Value() : codec::Value(s); };
    if (model) p.set("model", null_if_empty(*model));
    if (effort) p.set("effort", null_if_empty(*effort));
    if (access) p.set("access", *access);
    if (title) p.set("title", *title);
    return pretty_output(call.services.rpc(call.device, "threads.patch", p));
  }
  if (action == "delete") return pretty_output(call.services.rpc(call.device, "threads.delete", p));
  return base::make_error("unknown thread admin action `{}`", action);
}

base::Result<ToolOutput> arm_device_admin(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  // Always this machine's service: the schema has no device.
  static constexpr std::string_view kBare[] = {"list", "state", "measure", "invite"};
  static constexpr std::string_view kWithParams[] = {"rename", "revoke", "unpair",
                                                     "accept", "decline", "update_remote"};
  const Device local;
  for (auto a : kBare)
    if (a == action)
      return pretty_output(call.services.rpc(local, "devices." + action, codec::Value::object()));
  for (auto a : kWithParams)
    if (a == action)
      return pretty_output(
          call.services.rpc(local, "devices." + action, args_without(call.args, {"action"})));
  return base::make_error("unknown device admin action `{}`", action);
}

}  // namespace mirvane::mcp
