#include "core/serve/dispatch/device_methods.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "core/links/browser_bridge/bridge_state.h"
#include "core/links/browser_bridge/host_install.h"
#include "core/links/browser_use/session_tab.h"
#include "core/links/policy/policy.h"
#include "core/model/i18n/i18n.h"
#include "core/links/pty_host/pty_client.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/serve/dispatch/device_dispatch.h"
#include "core/serve/dispatch/image_module.h"
#include "core/links/sync/device_params.h"
#include "core/links/zorbel_bridge/client.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

using Reply = base::Result<codec::Value>;

}  // namespace

bool is_terminal_method(std::string_view method) {
  return method == "terminal.sessions" || method == "terminal.send" || method == "terminal.read" ||
         method == "terminal.status" || method == "terminal.kill";
}

Reply terminal_method(std::string_view method, const codec::Value& params) {
  if (method == "terminal.sessions") {
    codec::Value list = codec::Value::array();
    for (const MuxMeta& meta : pty_daemon_list_sessions()) list.push_back(meta.to_json_value());
    codec::Value out = codec::Value::object();
    out.set("sessions", std::move(list));
    return out;
  }
  if (method == "terminal.status") {
    MIRVANE_TRY(meta, pty_set_status(params));
    codec::Value out = codec::Value::object();
    out.set("ok", true);
    out.set("meta", meta.to_json_value());
    return out;
  }
  auto id = text_param(params, "id");
  if (!id) return base::Error(i18n_translate_owned("id is required"));
  if (method == "terminal.kill") {
    codec::Value out = codec::Value::object();
    out.set("ok", true);
    out.set("killed", pty_kill_session(*id));
    return out;
  }
  if (method == "terminal.send") {
    // Enter is pressed unless the value is the JSON false.
    const codec::Value* enter = params.is_object() ? params.find("enter") : nullptr;
    MIRVANE_TRY_STATUS(pty_send_text(*id, text_param(params, "text").value_or(""),
                                     !(enter && enter->is_bool() && !enter->as_bool())));
    return ok_reply();
  }
  // terminal.read: 80 lines unless a whole number is given, 1 to 2000.
  uint64_t lines = u64_param(params, "lines").value_or(80);
  lines = std::clamp<uint64_t>(lines, 1, 2000);
  MIRVANE_TRY(read, pty_read_output(*id, lines, flag_true(params, "raw")));
  codec::Value out = codec::Value::object();
  out.set("text", std::move(read.first));
  out.set("meta", read.second.to_json_value());
  return out;
}

std::optional<Reply> browser_method(std::string_view method, const codec::Value& params) {
  if (method == "browser.stop") {
    // The session's later calls fail until the service restarts; its tab
    // and approvals are forgotten.
    std::string session(base::trim_unicode_space(text_param(params, "session").value_or("")));
    if (session.empty()) session = "default";
    browser_bridge_stop_session(session);
    browser_use_forget_tab(session);
    automation_forget_session(session);
    codec::Value out = codec::Value::object();
    out.set("ok", true);
    out.set("session", std::move(session));
    return Reply(std::move(out));
  }
  if (method == "browser.install_host") {
    std::vector<std::string> ids;
    if (const codec::Value* given = params.is_object() ? params.find("extension_ids") : nullptr;
        given && given->is_array()) {
      for (const auto& id : given->as_array())
        if (id.is_string()) ids.push_back(id.as_string());
    }
    return browser_native_host_install(ids);
  }
  return std::nullopt;
}

Reply agents_reload_env() {
  agent_discovery();
  auto rx = agent_bridge_call(agent_bridge_client(std::nullopt, kZorbelService), "env.reload",
                              codec::Value::object());
  (void)agent_bridge_recv(rx);
  return ok_reply();
}

Reply project_logo(const codec::Value& params) {
  auto path = text_param(params, "path");
  if (!path) return base::Error(i18n_translate_owned("path is required"));
  const std::filesystem::path dir(*path);
  std::error_code ec;
  if (!dir.is_absolute() || !std::filesystem::is_directory(dir, ec)) return codec::Value();
  MIRVANE_TRY(png, module_project_logo_png(dir));
  if (!png) return codec::Value();
  codec::Value v = codec::Value::object();
  v.set("png", codec::Value(base::base64_encode(*png)));
  return v;
}

}  // namespace mirvane::core
