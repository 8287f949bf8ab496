// `mirvane_browser` and `mirvane_computer`: one browser or computer-use
// request on the target device; screenshots come back as images.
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
  const auto& rpc = call.services.rpc;
  if (action == "stop") return with_images(rpc(call.device, "browser.stop", one("session", session)));
  if (action == "status") return with_images(rpc(call.device, "browser.status", codec::Value::object()));
  if (action == "allow_site" || action == "revoke_site") {
    MIRVANE_TRY(url, arg_required_text(call.args, "url"));
    return with_images(rpc(call.device, "automation.config", one(action, url)));
  }
  if (action == "install_host") {
    codec::Value ids = codec::Value::array();
    if (const auto* v = arg(call.args, "extension_ids"); v && v->is_array())
      for (const auto& e : v->as_array())
        if (e.is_string()) ids.push_back(e);
    return with_images(rpc(call.device, "browser.install_host", one("extension_ids", std::move(ids))));
  }
  codec::Value p = codec::Value::object();
  p.set("action", action);
  p.set("args", args_without(call.args, {"action", "device", "mode", "session"}));
  p.set("mode", arg_string(call.args, "mode").value_or("auto"));
  p.set("session", session);
  p.set("include_images", true);
  return with_images(rpc(call.device, "browser.call", p));
}

base::Result<ToolOutput> arm_computer(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  const std::string session = automation_session_id(call.args, call.context);
  const auto& rpc = call.services.rpc;
  if (action == "stop") return with_images(rpc(call.device, "computer.stop", one("session", session)));
  if (action == "reset") return with_images(rpc(call.device, "computer.reset", one("session", session)));
  if (action == "permissions")
    return with_images(rpc(call.device, "computer.permissions",
                           one("request", arg_flag(call.args, "request", false))));
  if (action == "enable" || action == "disable")
    return with_images(
        rpc(call.device, "automation.config", one("computer_use_enabled", action == "enable")));
  if (action == "allow_app" || action == "revoke_app") {
    MIRVANE_TRY(app, arg_required_text(call.args, "app"));
    return with_images(rpc(call.device, "automation.config", one(action, app)));
  }
  codec::Value args = args_without(call.args, {"action", "device", "session"});
  if (auto ax = take_member(args, "ax_action")) args.set("action", std::move(*ax));
  codec::Value p = codec::Value::object();
  p.set("action", action == "ax_action" ? std::string("action") : action);
  p.set("args", std::move(args));
  p.set("session", session);
  p.set("include_images", true);
  return with_images(rpc(call.device, "computer.call", p));
}

}  // namespace mirvane::mcp
