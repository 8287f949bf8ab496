#include "device_cli/term_ops.h"

#include "base/codec/members.h"
#include "base/uuid.h"
#include "core/links/control_socket/control_client.h"
#include "core/hub/actor/caller_gate.h"
#include "core/model/i18n/i18n.h"
#include "core/links/pty_host/daemon_info.h"
#include "core/links/pty_host/mux_client.h"
#include "platform/process.h"

#include <string_view>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::optional<std::string> text_arg(const codec::Value& args, std::string_view key) {
  const codec::Value* v = codec::member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

bool flag_arg(const codec::Value& args, std::string_view key) {
  const codec::Value* v = codec::member(args, key);
  return v && v->is_bool() && v->as_bool();
}

// A JSON number holding a non-negative integer, written without fraction.
std::optional<uint64_t> count_arg(const codec::Value& args, std::string_view key) {
  const codec::Value* v = codec::member(args, key);
  if (!v || !v->is_u64()) return std::nullopt;
  return v->as_u64();
}

codec::Value text_or_null(const std::optional<std::string>& s) { return s ? codec::Value(*s) : codec::Value(); }

codec::Value one(std::string_view op, codec::Value params) {
  codec::Value r = codec::Value::object();
  r.set(std::string(op), std::move(params));
  return r;
}

base::Result<std::string> pane_arg(const codec::Value& args) {
  auto pane = text_arg(args, "pane");
  if (!pane) return base::Error(i18n_translate_owned("pane is required"));
  return *pane;
}

}  // namespace

base::Result<codec::Value> term_ops_build(const std::string& action, const codec::Value& args) {
  if (action == "ls" || action == "list") return one("list", codec::Value::object());
  if (action == "new") {
    // A persistent terminal under a fresh id (the reply's meta names it):
    // a one-off `open` would end with this request's connection.
    codec::Value p = codec::Value::object();
    p.set("id", codec::Value(base::uuid_simple(base::uuid_v4())));
    p.set("cwd", text_or_null(text_arg(args, "cwd")));
    p.set("cols", codec::Value(static_cast<uint64_t>(static_cast<uint16_t>(count_arg(args, "cols").value_or(120)))));
    p.set("rows", codec::Value(static_cast<uint64_t>(static_cast<uint16_t>(count_arg(args, "rows").value_or(32)))));
    p.set("restart", codec::Value(false));
    p.set("command", text_or_null(text_arg(args, "cmd")));
    return one("attach", std::move(p));
  }
  if (action == "read") {
    MIRVANE_TRY(pane, pane_arg(args));
    codec::Value p = codec::Value::object();
    p.set("id", codec::Value(pane));
    p.set("lines", codec::Value(count_arg(args, "lines").value_or(100)));
    p.set("raw", codec::Value(flag_arg(args, "raw")));
    return one("read", std::move(p));
  }
  if (action == "send") {
    MIRVANE_TRY(pane, pane_arg(args));
    auto text = text_arg(args, "text");
    if (!text) return base::Error(i18n_translate_owned("text is required"));
    // The service presses Enter itself when asked to.
    codec::Value p = codec::Value::object();
    p.set("id", codec::Value(pane));
    p.set("text", codec::Value(*text));
    p.set("enter", codec::Value(!flag_arg(args, "no_enter")));
    return one("send", std::move(p));
  }
  if (action == "kill" || action == "close") {
    MIRVANE_TRY(pane, pane_arg(args));
    codec::Value p = codec::Value::object();
    p.set("id", codec::Value(pane));
    return one("kill", std::move(p));
  }
  return base::Error(i18n_translate_fmt("unknown term action `{action}`", {{"action", action}}));
}

base::Result<codec::Value> term_ops_request(const std::optional<std::string>& device, const codec::Value& request) {
  codec::Value params = codec::Value::object();
  params.set("machine", text_or_null(device));
  params.set("service", codec::Value("mirvane.pty"));
  // As the thread the process acts for (MIRVANE_THREAD): the service hands
  // an agent thread an address of its own.
  auto url = local_service_call("backend.open", params, caller_thread());
  // What the user must allow at a window is said as it is.
  if (!url.ok() && caller_gate_question(url.error().full())) return std::move(url).error();
  // With the service down, a standalone daemon the user runs here serves
  // the user's own commands (a thread's need the service, which asks).
  if (!url.ok() && !device && !caller_thread() &&
      url.error().full().find(kServiceNotRunning) != std::string::npos) {
    if (auto info = pty_daemon_info_load(); info && platform::is_running_executable(static_cast<pid_t>(info->pid)))
      return mux_request(pty_daemon_address(*info), request);
  }
  if (!url.ok())
    return std::move(url).error().context(i18n_translate_owned("Mirvane background service is not running"));
  if (!url.value().is_string())
    return base::Error(i18n_translate_owned("Mirvane did not return a terminal service URL"));
  return mux_request(url.value().as_string(), request);
}

base::Result<codec::Value> term_ops_run(const std::optional<std::string>& device, const std::string& action,
                                        const codec::Value& args) {
  MIRVANE_TRY(request, term_ops_build(action, args));
  return term_ops_request(device, request);
}

}  // namespace mirvane::core
