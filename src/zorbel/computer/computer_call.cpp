#include "zorbel/computer/computer_call.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "platform/computer_use.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/computer/app_blocklist.h"
#include "zorbel/computer/helper_process.h"
#include "zorbel/calls/tool_images.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/calls/params.h"
#include "zorbel/calls/tool_checks.h"
#include "zorbel/machine/app_name.h"
#include "zorbel/machine/link_access.h"
#include "zorbel/machine/provider_tools.h"

namespace zorbel {

namespace {

constexpr std::size_t kMaxStopped = 4096;

std::string link_text(const RequestOrigin& origin) { return origin.link().value_or(""); }

Error stopped_by_user() {
  return Error("stopped_by_user: the person stopped computer use in this conversation; wait for them");
}

std::string string_or(const Value& v, std::string_view key, std::string fallback) {
  const Value* m = v.is_object() ? v.find(key) : nullptr;
  return m != nullptr && m->is_string() ? m->as_string() : std::move(fallback);
}

Value null_or(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

Value computer_meta(const Call& call, const std::string& title,
                    const std::optional<std::string>& operator_name) {
  Value meta = Value::object();
  meta.set("images", call.images);
  meta.set("session", call.session);
  meta.set("title", title);
  meta.set("app_name", null_or(operator_name));
  meta.set("image_upload", call.image_upload ? Value(call.image_upload->url) : Value());
  meta.set("turn", null_or(call.turn));
  return meta;
}

Value list_apps_request() {
  Value r = Value::object();
  r.set("op", "list_apps");
  return r;
}

Value resolve_request(std::string app, bool installed) {
  Value args = Value::object();
  args.set("app", std::move(app));
  args.set("installed", installed);
  Value r = Value::object();
  r.set("op", "resolve");
  r.set("args", std::move(args));
  return r;
}

Value tool_request(std::string tool, Value args, std::string scoped_session,
                   const std::optional<std::string>& turn, std::string operator_text) {
  Value r = Value::object();
  r.set("op", "tool");
  r.set("tool", std::move(tool));
  r.set("args", std::move(args));
  r.set("session", std::move(scoped_session));
  r.set("turn", null_or(turn));
  r.set("operator", std::move(operator_text));
  return r;
}

void mark_blocked_apps(const Config& config, Value& result) {
  Value* apps = result.is_object() ? result.find("apps") : nullptr;
  if (apps == nullptr || !apps->is_array()) return;
  for (auto& app : apps->as_array()) {
    if (!app.is_object()) continue;
    app.set("blocked", computer_app_blocked(config, string_or(app, "bundle_id", "")));
  }
}

// The computer branch of a run once the call may go: the helper runs the
// tool, then the screenshots are trimmed, compared and uploaded.
boost::asio::awaitable<Result<Value>> computer_run_tool(Value arguments, ComputerState& state,
                                                       const Config& config,
                                                       const RequestOrigin& origin,
                                                       std::string tool) {
  ToolCallMeta meta = tool_call_meta_parse(arguments);
  if (arguments.is_object())
    std::erase_if(arguments.as_object(), [](const codec::Member& m) { return m.key == "_zorbel"; });
  if (tool == "computer_open_app") {
    const Value* app = arguments.find("app");
    Value copy = app != nullptr ? *app : Value();
    arguments.set("bundle_id", std::move(copy));
  }
  auto operator_name = computer_operator_name(config, origin, meta.app_name);
  if (!operator_name.ok()) co_return std::move(operator_name).error();
  std::string operator_text = operator_name->value_or(zorbel_brand().display_name);
  std::string scoped = link_text(origin) + '\x01' + meta.session;
  Value request = tool_request(std::move(tool), std::move(arguments), std::move(scoped),
                               meta.turn, std::move(operator_text));
  auto result = co_await computer_helper_call(std::move(request), state, *operator_name);
  if (!result.ok()) co_return result;
  computer_trim_result_images(*result, meta.images);
  if (meta.images) {
    ScreenshotKey key = computer_image_context(origin, meta.session, *result);
    co_await tool_images_upload(std::move(key), state.screenshot_cache, *result,
                                meta.image_upload);
  }
  co_return result;
}

}  // namespace

Result<ComputerVerdict> computer_availability(const Config& config, const RequestOrigin& origin,
                                              bool approvals) {
  if (!mirvane::platform::computer_use_supported()) return computer_unsupported_error();
  if (auto refused = hub_link_refusal(config, origin)) return std::move(*refused);
  if (!link_computer_use(config, origin))
    return Error("computer use is turned off for hub `" + link_text(origin) + "`");
  auto decision = host_tool_access(config, origin, approvals, "computer use");
  switch (decision.kind) {
    case HostToolDecision::Kind::Denied:
      return Error(decision.message);
    case HostToolDecision::Kind::AllowedWithApproval:
      return ComputerVerdict::ask;
    case HostToolDecision::Kind::Allowed:
      break;
  }
  return ComputerVerdict::run;
}

Result<std::optional<std::string>> computer_operator_name(
    const Config& config, const RequestOrigin& origin,
    const std::optional<std::string>& app_name) {
  if (zorbel_brand().host_exe) return std::optional<std::string>();
  if (!origin.is_local()) {
    if (auto name = link_app_name(config, origin)) return name;
  }
  if (app_name) return validate_app_name(*app_name);
  return std::optional<std::string>();
}

bool computer_session_stopped(ComputerState& state, const RequestOrigin& origin,
                              const std::string& session) {
  std::lock_guard lock(state.stopped_mu);
  return state.stopped.contains({link_text(origin), session});
}

Value computer_stop_session(ComputerState& state, const RequestOrigin& origin,
                            const Value& params) {
  std::string session = optional_str_param(params, "session").value_or("");
  std::lock_guard lock(state.stopped_mu);
  if (state.stopped.size() > kMaxStopped) state.stopped.clear();
  state.stopped.insert({link_text(origin), std::move(session)});
  return ok_value();
}

Value computer_reset_session(ComputerState& state, const RequestOrigin& origin,
                             const Value& params) {
  std::string session = optional_str_param(params, "session").value_or("");
  std::string link = link_text(origin);
  screenshot_cache_forget(state.screenshot_cache, link, session);
  std::lock_guard lock(state.stopped_mu);
  state.stopped.erase({link, session});
  return ok_value();
}

boost::asio::awaitable<Result<Value>> computer_call(ComputerState& state, Approvals& approvals,
                                                   Config config, RequestOrigin origin,
                                                   Call call) {
  auto verdict = computer_availability(config, origin, call.approvals);
  if (!verdict.ok()) co_return std::move(verdict).error();
  if (computer_session_stopped(state, origin, call.session)) co_return stopped_by_user();
  auto operator_name = computer_operator_name(config, origin, call.app_name);
  if (!operator_name.ok()) co_return std::move(operator_name).error();

  if (call.name == "computer_list_apps") {
    Value request = list_apps_request();
    auto listed = co_await computer_helper_call(std::move(request), state, *operator_name);
    if (!listed.ok()) co_return listed;
    mark_blocked_apps(config, *listed);
    co_return listed;
  }

  const Value* app = call.arguments.find("app");
  if (app == nullptr || !app->is_string()) co_return Error("`app` is required");
  Value request = resolve_request(app->as_string(), call.name == "computer_open_app");
  auto resolved = co_await computer_helper_call(std::move(request), state, *operator_name);
  if (!resolved.ok()) co_return std::move(resolved).error();
  std::string bundle_id = string_or(*resolved, "bundle_id", "");
  std::string name = string_or(*resolved, "name", bundle_id);
  if (computer_app_blocked(config, bundle_id))
    co_return Error("app_blocked: computer use never operates " + name + " (" + bundle_id + ")");

  std::string title = "Use " + name + " (" + bundle_id + ")";
  call.arguments.set("app", bundle_id);
  call.arguments.set("_zorbel", computer_meta(call, title, *operator_name));
  std::string grant_key = "computer:" + bundle_id;
  if (*verdict == ComputerVerdict::ask &&
      (call.session.empty() ||
       !session_grant_active(approvals, origin.link(), call.session, grant_key))) {
    co_return request_approval(approvals, origin.link(), call.session, call.name, grant_key,
                               std::move(call.arguments), title);
  }
  co_return co_await computer_run_tool(std::move(call.arguments), state, config, origin,
                                       std::move(call.name));
}

boost::asio::awaitable<Result<Value>> computer_approved_call(ComputerState& state, Config config,
                                                            RequestOrigin origin,
                                                            std::string tool, Value arguments) {
  auto verdict = computer_availability(config, origin, true);
  if (!verdict.ok()) co_return std::move(verdict).error();
  ToolCallMeta meta = tool_call_meta_parse(arguments);
  if (computer_session_stopped(state, origin, meta.session)) co_return stopped_by_user();
  if (computer_app_blocked(config, string_or(arguments, "app", "")))
    co_return Error("app_blocked: computer use never operates this app");
  co_return co_await computer_run_tool(std::move(arguments), state, config, origin,
                                       std::move(tool));
}

boost::asio::awaitable<Result<Value>> computer_resolve(ComputerState& state, Config config,
                                                      RequestOrigin origin, Value params) {
  auto verdict = computer_availability(config, origin, true);
  if (!verdict.ok()) co_return std::move(verdict).error();
  std::string app(
      mirvane::base::trim_unicode_space(optional_str_param(params, "app").value_or("")));
  if (app.empty()) co_return Error("`app` is required");
  bool installed = flag_param(params, "installed");
  auto operator_name =
      computer_operator_name(config, origin, optional_str_param(params, "app_name"));
  if (!operator_name.ok()) co_return std::move(operator_name).error();
  Value request = resolve_request(std::move(app), installed);
  co_return co_await computer_helper_call(std::move(request), state, *operator_name);
}

boost::asio::awaitable<Result<Value>> computer_permissions(ComputerState& state, Config config,
                                                          RequestOrigin origin, Value params) {
  auto verdict = computer_availability(config, origin, true);
  if (!verdict.ok()) co_return std::move(verdict).error();
  Value args = Value::object();
  args.set("request", flag_param(params, "request"));
  auto operator_name =
      computer_operator_name(config, origin, optional_str_param(params, "app_name"));
  if (!operator_name.ok()) co_return std::move(operator_name).error();
  Value request = Value::object();
  request.set("op", "permissions");
  request.set("args", std::move(args));
  auto result = co_await computer_helper_call(std::move(request), state, *operator_name);
  if (!result.ok()) co_return result;
  // Only an object (or nothing) can carry the name.
  if (result->is_null() || result->is_object())
    result->set("app_name", operator_name->value_or(app_display_name()));
  co_return result;
}

ScreenshotKey computer_image_context(const RequestOrigin& origin, const std::string& session,
                                     const Value& result) {
  std::string app;
  std::string window;
  if (result.is_object()) {
    const Value* a = result.find("app");
    if (a != nullptr) app = string_or(*a, "bundle_id", "");
    const Value* w = result.find("window");
    const Value* id = w != nullptr && w->is_object() ? w->find("id") : nullptr;
    if (id != nullptr && !id->is_null()) {
      auto text = codec::to_json(*id);
      if (text.ok()) window = std::move(*text);
    }
  }
  return {link_text(origin), session, std::move(app), std::move(window)};
}

}  // namespace zorbel
