#include "zorbel/daemon/tool_methods.h"

#include "zorbel/base_names.h"
#include "zorbel/computer/computer_call.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/calls/params.h"
#include "zorbel/calls/tool_checks.h"
#include "zorbel/machine/approvals.h"
#include "zorbel/machine/exec_tool.h"
#include "zorbel/machine/link_access.h"
#include "zorbel/machine/provider_tools.h"
#include "zorbel/machine/tool_call.h"

namespace zorbel {

namespace {

Error not_an_object() { return Error("arguments must be an object"); }

// A host tool: the link's rule for host tools, then the provider.
boost::asio::awaitable<Result<Value>> run_provider_tool(DaemonState& state,
                                                        const RequestOrigin& origin,
                                                        const Config& config, std::string name,
                                                        Value arguments, bool approvals,
                                                        bool approved, const std::string& session) {
  auto decision = host_tool_access(config, origin, approvals || approved,
                                   "`" + name + "`");
  if (decision.kind == HostToolDecision::Kind::Denied) co_return Error(decision.message);
  if (decision.kind == HostToolDecision::Kind::AllowedWithApproval && !approved &&
      !session_grant_active(state.machine.approvals, origin.link(), session, name)) {
    co_return request_approval(state.machine.approvals, origin.link(), session, name, name,
                               std::move(arguments), "`" + name + "`");
  }
  co_return co_await provider_tool_call(std::move(arguments), origin.link(), std::move(name),
                                        state.computer.screenshot_cache);
}

// A built-in tool once its verdict allows it.
boost::asio::awaitable<Result<Value>> run_builtin(DaemonState& state, const RequestOrigin& origin,
                                                  const Config& config, std::string name,
                                                  Value arguments) {
  co_return co_await machine_exec_tool(state.machine, link_app_name(config, origin),
                                       origin.link(), std::move(name), std::move(arguments),
                                       origin.files_guarded());
}

}  // namespace

boost::asio::awaitable<Result<Value>> tools_call(std::shared_ptr<DaemonState> state, Value params,
                                                 RequestOrigin origin) {
  auto decoded = Call::from_json_value(std::move(params));
  if (!decoded.ok()) co_return std::move(decoded).error().context("tools.call params");
  Call call = std::move(*decoded);
  Config config = state->config_snapshot();

  if (is_computer_tool(call.name)) {
    if (!call.arguments.is_object()) co_return not_an_object();
    co_return co_await computer_call(state->computer, state->machine.approvals,
                                     std::move(config), std::move(origin), std::move(call));
  }
  if (find_provider(call.name)) {
    if (!call.arguments.is_object()) co_return not_an_object();
    Value meta = Value::object();
    meta.set("session", call.session);
    meta.set("images", call.images);
    meta.set("image_upload", call.image_upload ? Value(call.image_upload->url) : Value());
    call.arguments.set("_zorbel", std::move(meta));
    co_return co_await run_provider_tool(*state, origin, config, call.name,
                                         std::move(call.arguments), call.approvals, false,
                                         call.session);
  }
  if (call.name == "read" || call.name == "write" || call.name == "edit" || call.name == "exec") {
    if (!call.arguments.is_object()) co_return not_an_object();
    auto verdict =
        tool_needs_approval(config, origin, call.name, call.arguments, call.approvals);
    switch (verdict.kind) {
      case AccessVerdict::Kind::Refused:
        co_return Error(verdict.text);
      case AccessVerdict::Kind::NeedsApproval:
        if (call.session.empty() ||
            !session_grant_active(state->machine.approvals, origin.link(), call.session,
                                  call.name)) {
          co_return request_approval(state->machine.approvals, origin.link(), call.session,
                                     call.name, call.name, std::move(call.arguments),
                                     verdict.text);
        }
        break;
      case AccessVerdict::Kind::Allowed:
        if (verdict.arguments) call.arguments = std::move(*verdict.arguments);
        break;
    }
    co_return co_await run_builtin(*state, origin, config, call.name, std::move(call.arguments));
  }
  co_return Error("unknown built-in tool `" + call.name + "`");
}

boost::asio::awaitable<Result<Value>> tools_approve(std::shared_ptr<DaemonState> state,
                                                    Value params, RequestOrigin origin) {
  auto approval_id = optional_str_param(params, "approval_id");
  if (!approval_id) co_return Error("approval_id is required");
  auto decision = optional_str_param(params, "decision");
  if (!decision) co_return Error("decision is required");
  auto parked = approve_tool(state->machine.approvals, origin.link(), *approval_id, *decision);
  if (!parked.ok()) co_return std::move(parked).error();
  Config config = state->config_snapshot();
  if (is_computer_tool(parked->tool)) {
    co_return co_await computer_approved_call(state->computer, std::move(config),
                                              std::move(origin), std::move(parked->tool),
                                              std::move(parked->arguments));
  }
  if (find_provider(parked->tool)) {
    std::string session = tool_call_meta_parse(parked->arguments).session;
    co_return co_await run_provider_tool(*state, origin, config, parked->tool,
                                         std::move(parked->arguments), true, true, session);
  }
  auto verdict = tool_needs_approval(config, origin, parked->tool, parked->arguments,
                                     true);
  if (verdict.kind == AccessVerdict::Kind::Refused) co_return Error(verdict.text);
  // The decision just made is the approval.
  co_return co_await run_builtin(*state, origin, config, parked->tool,
                                 std::move(parked->arguments));
}

}  // namespace zorbel
