// `mirvane_browser` and `mirvane_computer`: one browser or computer-use
// request on the target device; screenshots come back as images.
#include "device_cli/browser_ops.h"
#include "device_cli/computer_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"
#include "mcp/tool_text.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

base::Result<ToolOutput> with_images(base::Result<codec::Value> reply) {
  if (!reply.ok()) return std::move(reply).error();
  return reply_with_images(std::move(reply).value());
}

codec::Value one(std::string key, codec::Value v) {
  codec::Value p = codec::Value::object();
  p.set(std::move(key), std::move(v));
  return p;
}

}  // namespace

base::Result<ToolOutput> arm_browser(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  const std::string session = automation_session_id(call.args, call.context);
  if (action == "stop") return with_images(core::browser_ops_stop(call.device, session));
  if (action == "status") return with_images(core::browser_ops_status(call.device));
  if (action == "allow_site" || action == "revoke_site") {
    MIRVANE_TRY(url, arg_required_text(call.args, "url"));
    return with_images(core::automation_ops_config(call.device, one(action, url)));
  }
  if (action == "install_host") {
    std::vector<std::string> ids;
    if (const auto* v = arg(call.args, "extension_ids"); v && v->is_array())
      for (const auto& e : v->as_array())
        if (e.is_string()) ids.push_back(e.as_string());
    return with_images(core::browser_ops_install_host(call.device, std::move(ids)));
  }
  return with_images(core::browser_ops_call(
      call.device, action, args_without(call.args, {"action", "device", "mode", "session"}),
      arg_string(call.args, "mode"), session, true));
}

base::Result<ToolOutput> arm_computer(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  const std::string session = automation_session_id(call.args, call.context);
  if (action == "stop") return with_images(core::computer_ops_stop(call.device, session));
  if (action == "reset") return with_images(core::computer_ops_reset(call.device, session));
  if (action == "permissions")
    return with_images(
        core::computer_ops_permissions(call.device, arg_flag(call.args, "request", false)));
  if (action == "enable" || action == "disable")
    return with_images(core::automation_ops_config(
        call.device, one("computer_use_enabled", action == "enable")));
  if (action == "allow_app" || action == "revoke_app") {
    MIRVANE_TRY(app, arg_required_text(call.args, "app"));
    return with_images(core::automation_ops_config(call.device, one(action, app)));
  }
  codec::Value args = args_without(call.args, {"action", "device", "session"});
  if (auto ax = take_member(args, "ax_action")) args.set("action", std::move(*ax));
  return with_images(core::computer_ops_call(
      call.device, action == "ax_action" ? std::string("action") : action, std::move(args),
      session, true));
}

}  // namespace mirvane::mcp
