#include "core/sync/device_methods.h"

#include "base/utf8.h"
#include "core/control/local_call.h"
#include "core/i18n/i18n.h"
#include "core/serve/daemon_slot.h"
#include "core/sync/device_dispatch.h"
#include "core/sync/device_params.h"
#include "core/zorbel_bridge/client.h"

#include <filesystem>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

using Reply = base::Result<codec::Value>;

Reply session_not_found(const std::string& id) {
  return base::Error(i18n_translate_owned("terminal session not found: ") + id);
}

}  // namespace

std::optional<Reply> terminal_method(std::string_view method, const codec::Value& params) {
  // Persistent terminals live in the PTY daemon, which this build does not
  // host: every method checks its params and gives its answer for a device
  // whose daemon is not running.
  if (method == "terminal.sessions") {
    codec::Value out = codec::Value::object();
    out.set("sessions", codec::Value::array());
    return Reply(std::move(out));
  }
  if (method == "terminal.status") return Reply(base::Error(i18n_translate_owned("terminal daemon is not running")));
  if (method != "terminal.send" && method != "terminal.read" && method != "terminal.kill")
    return std::nullopt;
  auto id = text_param(params, "id");
  if (!id) return Reply(base::Error(i18n_translate_owned("id is required")));
  if (method == "terminal.kill") {
    codec::Value out = codec::Value::object();
    out.set("ok", true);
    out.set("killed", false);
    return Reply(std::move(out));
  }
  return session_not_found(*id);
}

std::optional<Reply> browser_method(std::string_view method, const codec::Value& params) {
  if (method == "browser.stop") {
    // No extension is connected and no session holds grants or a
    // remembered tab in this build, so nothing is left to forget: the
    // session is only named back.
    std::string session(base::trim_unicode_space(text_param(params, "session").value_or("")));
    if (session.empty()) session = "default";
    codec::Value out = codec::Value::object();
    out.set("ok", true);
    out.set("session", std::move(session));
    return Reply(std::move(out));
  }
  if (method == "browser.status" || method == "automation.config" || method == "browser.install_host")
    return Reply(base::Error(method_not_available(method)));
  return std::nullopt;
}

Reply core_update() {
  return base::Error(i18n_translate_owned("This device runs the desktop app; update it in Settings → About."));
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
  // Finding and scaling a folder's logo has not landed in this build.
  return base::Error(method_not_available("projects.logo"));
}

}  // namespace mirvane::core
